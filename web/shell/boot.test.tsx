import { screen } from "@testing-library/react";
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { boot } from "./boot";

beforeEach(() => {
  vi.useFakeTimers();
  document.body.innerHTML = '<div id="tv-splash"></div><div id="root"></div>';
});

afterEach(() => {
  vi.useRealTimers();
  window.location.hash = "";
  document.body.innerHTML = "";
});

describe("boot", () => {
  it("main window: renders the application and fades the splash", () => {
    act(() => boot());
    expect(screen.getByRole("heading").textContent).toBe("Tovrin Vyre");
    expect(screen.getByText("Загрузка…")).toBeTruthy();
    act(() => vi.advanceTimersByTime(1800));
    expect(document.getElementById("tv-splash")).toBeNull();
  });

  it("overlay window: renders only the overlay root and leaves the splash alone", () => {
    window.location.hash = "#overlay";
    act(() => boot());
    expect(document.querySelector("#root .tv-overlay-root")).not.toBeNull();
    expect(screen.queryByText("Загрузка…")).toBeNull();
    act(() => vi.advanceTimersByTime(3000));
    const splash = document.getElementById("tv-splash");
    expect(splash?.classList.contains("out")).toBe(false);
  });
});
