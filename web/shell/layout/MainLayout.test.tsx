import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useBotRuntime } from "@bots/botRuntime";
import { initialChatData, useChatStore } from "@engine/chatStore";
import { BotDmToasts } from "../notifications/BotDmToasts";
import { ConnectionIndicator } from "./ConnectionIndicator";
import { useLayoutStore } from "../navigation/layoutStores";
import { MainLayout } from "./MainLayout";
import { useMobileLayout } from "../platform/platform";
import { useAuthStore } from "../session/session";
import { defaultSettings, useSettingsStore } from "../settings/settings";
import { bellTitle } from "./TitleBar";
import { useMiniModeStore } from "./windowControls";

class QuietSocket {
  static OPEN = 1;
  readyState = 0;
  onopen = null;
  onmessage = null;
  onclose = null;
  onerror = null;
  send() {}
  close() {}
}

const channels = [
  { id: "c1", name: "общий", type: "text" },
  { id: "c2", name: "игры", type: "text" },
];

function signedIn(width: number) {
  useLayoutStore.setState({ width, sidebarDrawer: false, membersOverlay: false });
  useChatStore.setState({
    ...initialChatData(),
    guilds: [{ id: "g1", name: "Клуб" }],
    readyGuilds: { g1: { id: "g1", name: "Клуб", channels } },
  });
}

beforeEach(() => {
  vi.stubGlobal("WebSocket", QuietSocket);
  vi.stubGlobal(
    "fetch",
    vi.fn(async () => new Response("[]")),
  );
  useSettingsStore.setState(defaultSettings());
  useMobileLayout.setState({ mobile: false });
  useMiniModeStore.setState({ mini: false });
  useAuthStore.setState({ accessToken: "tok", userId: "me", username: "anna" });
});

afterEach(() => vi.useRealTimers());

async function mount() {
  render(<MainLayout />);
  // The session reset the chat store when it connected; lay the test's state over it.
  await act(async () => {
    signedIn(useLayoutStore.getState().width);
    await useChatStore.getState().selectGuild("g1");
  });
}

describe("the desktop layout", () => {
  it("shows the title bar with the drag region, the rail, the channels and the indicator", async () => {
    useLayoutStore.setState({ width: 1280 });
    await mount();
    const bar = screen.getByTestId("title-bar");
    expect(bar.hasAttribute("data-wv-drag-region")).toBe(true);
    expect(bar.classList.contains("titlebar-drag")).toBe(true);
    expect(bar.querySelector(".titlebar-no-drag")).not.toBeNull();
    const title = screen.getByTestId("title-bar-title");
    expect(title.textContent).toBe("# общий");
    expect(title.querySelector(".tv-accent")?.textContent).toBe("#");
    expect(screen.getByTestId("guild-rail")).toBeTruthy();
    expect(screen.getByTestId("channel-list").textContent).toContain("игры");
    expect(screen.getByTestId("connection-status").textContent).toBe("офлайн");
    fireEvent.click(screen.getAllByTestId("channel-button")[1]!);
    expect(screen.getByTestId("title-bar-title").textContent).toBe("# игры");
  });

  it("at 700 px the sidebar is a strip; choosing a channel in the drawer closes it", async () => {
    useLayoutStore.setState({ width: 700 });
    await mount();
    expect(screen.queryByTestId("channel-sidebar")).toBeNull();
    fireEvent.click(screen.getByTitle("Показать каналы"));
    expect(useLayoutStore.getState().sidebarDrawer).toBe(true);
    fireEvent.click(screen.getAllByTestId("channel-button")[1]!);
    expect(useLayoutStore.getState().sidebarDrawer).toBe(false);
  });

  it("members that do not fit open as an overlay; its backdrop closes it but keeps the list on", async () => {
    useLayoutStore.setState({ width: 800 });
    await mount();
    expect(useChatStore.getState().membersOpen).toBe(true);
    expect(screen.queryByTestId("member-list")).toBeNull();
    fireEvent.click(screen.getByTitle("Участники"));
    expect(useLayoutStore.getState().membersOverlay).toBe(true);
    expect(screen.getByTestId("member-list")).toBeTruthy();
    fireEvent.click(screen.getByTestId("members-backdrop"));
    expect(useLayoutStore.getState().membersOverlay).toBe(false);
    expect(useChatStore.getState().membersOpen).toBe(true);
  });

  it.each<[string, KeyboardEventInit]>([
    ["Ctrl+K", { key: "k", ctrlKey: true }],
    ["Ctrl+Shift+K", { key: "K", ctrlKey: true, shiftKey: true }],
    ["Cmd+K", { key: "k", metaKey: true }],
  ])("%s opens the search", async (_, init) => {
    await mount();
    const e = new KeyboardEvent("keydown", { ...init, cancelable: true });
    act(() => {
      window.dispatchEvent(e);
    });
    expect(e.defaultPrevented).toBe(true);
    expect(useChatStore.getState().showSearch).toBe(true);
  });

  it("the mini button switches the page to the mini window, and its button back", async () => {
    await mount();
    await act(async () =>
      fireEvent.click(screen.getByTitle("Мини-режим (маленькое окно поверх всех)")),
    );
    expect(screen.getByTestId("mini-window")).toBeTruthy();
    expect(screen.getByTestId("mini-window").querySelector("[data-wv-drag-region]")).not.toBeNull();
    await act(async () => fireEvent.click(screen.getByTestId("mini-exit")));
    expect(screen.getByTestId("title-bar")).toBeTruthy();
  });
});

describe("the bell", () => {
  it.each<[boolean, boolean, string]>([
    [false, false, "Звук уведомлений включён — нажмите, чтобы выключить"],
    [true, false, "Звук уведомлений выключен (звонки звонят) — нажмите, чтобы включить"],
    [false, true, "Включён режим «Не беспокоить» — уведомления без звука"],
    [true, true, "Звук уведомлений выключен (звонки звонят) — нажмите, чтобы включить"],
  ])("muted %s, do-not-disturb %s", (muted, dnd, title) => {
    expect(bellTitle(muted, dnd)).toBe(title);
  });
});

describe("the bots' messages", () => {
  it("drop entries older than 60 s on a 61 s sweep; the close button removes one", () => {
    vi.useFakeTimers({ now: 1_000_000 });
    useBotRuntime.setState({
      dms: [
        { id: "a", name: "Бот", text: "первое\nвторое", at: 1_000_000 - 30_000 },
        { id: "b", name: "Бот", text: "свежее", at: 1_000_000 + 30_000 },
      ],
    });
    render(<BotDmToasts />);
    expect(screen.getByTestId("bot-dms").textContent).toContain("первое");
    act(() => vi.advanceTimersByTime(61_000));
    expect(useBotRuntime.getState().dms.map((d) => d.id)).toEqual(["b"]);
    fireEvent.click(screen.getByTitle("Закрыть"));
    expect(screen.queryByTestId("bot-dms")).toBeNull();
  });
});

describe("the connection indicator", () => {
  it.each<[string, number | null, string, string]>([
    ["online", 42, "онлайн", "Сервер · 42 ms"],
    ["reconnecting", null, "переподключение…", "Сервер · —"],
  ])("%s", (status, latency, text, figure) => {
    useChatStore.setState({
      ...initialChatData(),
      gatewayStatus: status as "online",
      latencyMs: latency,
      guilds: [{ id: "g1", name: "Клуб" }],
      selectedGuildId: "g1",
    });
    render(<ConnectionIndicator />);
    expect(screen.getByTestId("connection-status").textContent).toBe(text);
    expect(screen.getByTestId("connection-figure").textContent).toBe(figure);
    expect(screen.getByTestId("connection-indicator").textContent).toContain("· Клуб");
  });
});
