import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useActivityStore } from "@social/activityStore";
import {
  FULLSCREEN_HINT_KEY,
  OverlayFullscreenHint,
  useOverlayFullscreenHintStore,
  watchGamesForFullscreenHint,
} from "./OverlayFullscreenHint";

let stop: () => void;

beforeEach(() => {
  localStorage.clear();
  useActivityStore.setState({ byUser: {}, myGame: null });
  useOverlayFullscreenHintStore.setState({ game: null });
  stop = watchGamesForFullscreenHint();
});

afterEach(() => stop());

describe("the overlay's full-screen hint", () => {
  it("opens once, for the first game ever detected, and 'Понятно' closes it", () => {
    render(<OverlayFullscreenHint />);
    expect(screen.queryByTestId("overlay-fullscreen-hint")).toBeNull();
    act(() => useActivityStore.setState({ myGame: { game: "Dota 2" } }));
    screen.getByText(/Запущена игра: Dota 2\./);
    expect(localStorage.getItem(FULLSCREEN_HINT_KEY)).toBe("1");
    fireEvent.click(screen.getByText("Понятно"));
    expect(screen.queryByTestId("overlay-fullscreen-hint")).toBeNull();

    act(() => useActivityStore.setState({ myGame: null }));
    act(() => useActivityStore.setState({ myGame: { game: "Rust" } }));
    expect(screen.queryByTestId("overlay-fullscreen-hint")).toBeNull();
  });

  it("a hint shown in an earlier run stays shown-once", () => {
    localStorage.setItem(FULLSCREEN_HINT_KEY, "1");
    act(() => useActivityStore.setState({ myGame: { game: "Dota 2" } }));
    expect(useOverlayFullscreenHintStore.getState().game).toBeNull();
  });
});
