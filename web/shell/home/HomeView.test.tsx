import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { initialChatData, useChatStore } from "@engine/chatStore";
import { useFriendsStore } from "@social/friendsStore";
import { useHomeTabStore } from "../navigation/layoutStores";
import { useMobileLayout } from "../platform/platform";
import { useAuthStore } from "../session/session";
import { HomeView } from "./HomeView";

beforeEach(() => {
  useChatStore.setState(initialChatData());
  useFriendsStore.setState({ friends: [], incoming: [], outgoing: [], loaded: false });
  useHomeTabStore.setState({ tab: "board" });
  useMobileLayout.setState({ mobile: false });
  useAuthStore.setState({
    accessToken: "tok",
    user: { id: "me", username: "anna", display_name: "Анна" },
  });
});

describe("the home board", () => {
  it("every widget falls back to its empty text when the endpoints fail", async () => {
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => new Response('{"detail":"down"}', { status: 503 })),
    );
    render(<HomeView />);
    await act(async () => {
      await new Promise((r) => setTimeout(r, 20));
    });
    const text = (id: string) => screen.getByTestId(id).textContent ?? "";
    expect(text("home-greeting")).toMatch(/, Анна 👋$/);
    expect(text("home-live")).toContain("Сейчас никого нет в голосовых каналах.");
    expect(text("home-mentions")).toContain("Всё прочитано.");
    expect(text("home-recommended")).toContain("Пока нечего посоветовать");
    expect(text("home-recommended")).toContain("из «Обзора»");
    expect(text("home-market")).toContain(
      "Украшения профиля, обводки и наборы от авторов — за токены.",
    );
    expect(text("home-friends")).toContain("Все друзья сейчас не в сети.");
  });

  it("shows the data it gets: recommendations by the Steam games, the market's first three", async () => {
    const answers: Record<string, unknown> = {
      "/api/v1/guilds/discover": [
        { id: "p1", name: "КС Клан", member_count: 2, discovery_tags: ["кс"], joined: false },
      ],
      "/api/v1/link/steam/games": { games: [{ name: "Counter-Strike 2" }] },
      "/api/v1/pro-market/items": {
        items: ["a", "b", "c", "d"].map((id) => ({ id, title: `Вещь ${id}`, price_tokens: 10 })),
      },
      "/api/v1/friends": { friends: [], incoming: [], outgoing: [] },
    };
    vi.stubGlobal(
      "fetch",
      vi.fn(async (url: string) => {
        const path = new URL(url).pathname;
        return path in answers
          ? new Response(JSON.stringify(answers[path]))
          : new Response("{}", { status: 404 });
      }),
    );
    render(<HomeView />);
    await act(async () => {
      await new Promise((r) => setTimeout(r, 20));
    });
    const text = (id: string) => screen.getByTestId(id).textContent ?? "";
    expect(text("home-recommended")).toContain("по вашим играм: Counter-Strike 2");
    expect(text("home-recommended")).toContain("КС Клан");
    expect(text("home-market")).toContain("Вещь c");
    expect(text("home-market")).not.toContain("Вещь d");
    expect(text("home-friends")).toContain("Добавьте друзей");
    expect(
      vi.mocked(fetch).mock.calls.some(([u]) => String(u).includes("/discover?q=&limit=40")),
    ).toBe(true);
    fireEvent.click(screen.getByRole("tab", { name: "Помощь" }));
    expect(screen.getByTestId("home-help-tab")).toBeTruthy();
  });
});
