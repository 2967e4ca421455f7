import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { initialChatData, useChatStore, type ChannelRecord } from "@engine/chatStore";
import { useFriendsStore } from "@social/friendsStore";
import { useFriendsTabStore } from "@social/friendsTab";
import { useDiscover } from "../navigation/discover";
import { useHub } from "../navigation/hub";
import { useHomeTabStore, useUserMenuStore } from "../navigation/layoutStores";
import { useMobileUi } from "../platform/platform";
import { useAuthStore } from "../session/session";
import { useSettingsStore } from "../settings/settings";
import { pressNarrowTab, type ShellLocal } from "./narrowActions";
import { NarrowShell } from "./NarrowShell";

const channels: ChannelRecord[] = [
  { id: "c1", name: "общий", type: "text", guild_id: "g1", position: 1 },
  { id: "c2", name: "игры", type: "text", guild_id: "g1", position: 2 },
];

beforeEach(() => {
  // Nothing here reaches a server: loads that are started fail quietly.
  vi.spyOn(globalThis, "fetch").mockRejectedValue(new TypeError("offline"));
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  useChatStore.setState({
    ...initialChatData(),
    guilds: [
      { id: "g1", name: "Lounge" },
      { id: "g2", name: "Second" },
    ],
    readyGuilds: {
      g1: { id: "g1", name: "Lounge", channels },
      g2: {
        id: "g2",
        name: "Second",
        channels: [
          { id: "c9", name: "первый", type: "text", position: 1 },
          { id: "c10", name: "новости", type: "text", position: 2 },
        ],
      },
    },
    selectedGuildId: "g1",
    channels,
    selectedChannelId: "c1",
    dms: [{ id: "d1", member_ids: ["me", "u1"] }],
  });
  useMobileUi.setState({ drawer: false });
  useUserMenuStore.setState({ open: false });
  useHub.setState({ page: null });
  useDiscover.setState({ open: false });
  useFriendsStore.setState({ friends: [], incoming: [], outgoing: [], loaded: true });
  useAuthStore.setState({ userId: "me", accessToken: "t" });
  useSettingsStore.setState({ channelNotify: {}, guildNotify: {} });
});

afterEach(() => {
  vi.useRealTimers();
});

function local(): ShellLocal & { calls: string[] } {
  const calls: string[] = [];
  return {
    calls,
    closeOverflow: () => calls.push("overflow"),
    closeMembers: () => calls.push("members"),
  };
}

describe("pressNarrowTab", () => {
  it("'Каналы' pressed twice: back to the guild, then the channel drawer", () => {
    useChatStore.setState({ view: "dms", selectedDmId: "d1" });
    pressNarrowTab("chats", "dms", 0, local());
    expect(useChatStore.getState()).toMatchObject({ view: "guild", selectedGuildId: "g1" });
    expect(useMobileUi.getState().drawer).toBe(false);
    pressNarrowTab("chats", "chats", 0, local());
    expect(useMobileUi.getState().drawer).toBe(true);
  });

  it("'Каналы' without a selected channel opens the drawer at once", () => {
    useChatStore.setState({ selectedChannelId: null, friendsOpen: true });
    pressNarrowTab("chats", "friends", 0, local());
    expect(useMobileUi.getState().drawer).toBe(true);
    expect(useChatStore.getState().friendsOpen).toBe(false);
  });

  it("'Ещё' closes both drawers and flips the sheet, nothing else", () => {
    useMobileUi.setState({ drawer: true });
    useDiscover.setState({ open: true });
    const l = local();
    pressNarrowTab("more", "chats", 0, l);
    expect(l.calls).toEqual(["overflow", "members"]);
    expect(useMobileUi.getState().drawer).toBe(false);
    expect(useUserMenuStore.getState().open).toBe(true);
    expect(useDiscover.getState().open).toBe(true);
    pressNarrowTab("more", "more", 0, l);
    expect(useUserMenuStore.getState().open).toBe(false);
  });

  it.each([
    [0, "friends"],
    [3, "requests"],
  ] as const)("'Друзья' with %i waiting requests opens the tab %s", (requests, tab) => {
    useMobileUi.setState({ drawer: true });
    useUserMenuStore.setState({ open: true });
    useDiscover.setState({ open: true });
    useHub.setState({ page: "lfg" });
    const l = local();
    pressNarrowTab("friends", "more", requests, l);
    expect(l.calls).toEqual(["overflow", "members"]);
    expect(useFriendsTabStore.getState().tab).toBe(tab);
    expect(useChatStore.getState()).toMatchObject({ view: "dms", friendsOpen: true });
    expect([
      useMobileUi.getState().drawer,
      useUserMenuStore.getState().open,
      useDiscover.getState().open,
      useHub.getState().page,
    ]).toEqual([false, false, false, null]);
  });

  it("'Главная' opens the home board and closes the members drawer", () => {
    useHomeTabStore.setState({ tab: "news" });
    useUserMenuStore.setState({ open: true });
    const l = local();
    pressNarrowTab("home", "more", 0, l);
    expect(l.calls).toEqual(["overflow", "members"]);
    expect(useHub.getState().page).toBe("home");
    expect(useHomeTabStore.getState().tab).toBe("board");
    expect(useUserMenuStore.getState().open).toBe(false);
  });

  it("'Диалоги' leaves the hub and the friends page for the DM view", () => {
    useHub.setState({ page: "home" });
    useChatStore.setState({ friendsOpen: true });
    pressNarrowTab("dms", "home", 0, local());
    expect(useHub.getState().page).toBeNull();
    expect(useChatStore.getState()).toMatchObject({ view: "dms", friendsOpen: false });
  });
});

describe("NarrowShell", () => {
  const tabText = (id: string) => document.querySelector(`[data-tab="${id}"]`)?.textContent;

  it("shows the counters on the tabs and the menu dot", () => {
    useChatStore.setState({
      mentionsByChannel: { c2: 2, d1: 1 },
      unreadByChannel: { c2: 7, d1: 150 },
    });
    useFriendsStore.setState({ incoming: [{ user: { id: "u5" } }] });
    render(<NarrowShell title="# общий" />);
    expect(screen.getByTestId("narrow-title").textContent).toBe("# общий");
    expect(tabText("home")).toBe("2Главная");
    expect(tabText("dms")).toBe("99+Диалоги");
    expect(tabText("friends")).toBe("1Друзья");
    expect(screen.getByTestId("tab-dot-chats")).toBeTruthy();
    expect(screen.getByTestId("menu-dot")).toBeTruthy();
    expect(document.querySelector('[data-tab="chats"]')?.getAttribute("aria-current")).toBe("page");
  });

  it("a DM set to none with 5 unread and 1 mention counts only the mention", () => {
    useChatStore.setState({ mentionsByChannel: { d1: 1 }, unreadByChannel: { d1: 5 } });
    useSettingsStore.setState({ channelNotify: { d1: "none" } });
    render(<NarrowShell title="x" />);
    expect(tabText("dms")).toBe("1Диалоги");
    expect(screen.queryByTestId("menu-dot")).toBeNull();
  });

  it("choosing another guild keeps the drawer open; choosing a channel closes it", async () => {
    render(<NarrowShell title="x" />);
    act(() => useMobileUi.setState({ drawer: true }));
    screen.getByTestId("channel-drawer");
    await act(() => useChatStore.getState().selectGuild("g2"));
    expect(useChatStore.getState().selectedChannelId).toBe("c9");
    expect(useMobileUi.getState().drawer).toBe(true);
    await act(() => useChatStore.getState().selectChannel("c10"));
    expect(useMobileUi.getState().drawer).toBe(false);
    expect(screen.queryByTestId("channel-drawer")).toBeNull();
  });

  it("a tap on a navigation target in the drawer closes it after it acted", async () => {
    render(<NarrowShell title="x" />);
    act(() => useMobileUi.setState({ drawer: true }));
    const target = screen
      .getByTestId("channel-drawer")
      .querySelector<HTMLElement>("[data-drawer-nav]");
    expect(target).not.toBeNull();
    await act(async () => void fireEvent.click(target!));
    expect(useMobileUi.getState().drawer).toBe(false);
  });

  it("the guild view without a channel opens the drawer by itself; the scrim closes it", () => {
    useChatStore.setState({ selectedChannelId: null });
    render(<NarrowShell title="x" />);
    expect(useMobileUi.getState().drawer).toBe(true);
    fireEvent.click(screen.getByTestId("drawer-scrim"));
    expect(useMobileUi.getState().drawer).toBe(false);
  });

  it("the overflow menu offers the safety check for a two-member DM and closes on an outside press", () => {
    useChatStore.setState({ view: "dms", selectedDmId: "d1" });
    render(<NarrowShell title="x" />);
    expect(screen.queryByTitle("Участники")).toBeNull();
    fireEvent.click(screen.getByTitle("Ещё действия"));
    expect(screen.getAllByRole("menuitem").map((b) => b.textContent)).toEqual([
      "Поиск",
      "Закреплённые",
      "Проверить безопасность",
    ]);
    const safety = vi.fn();
    window.addEventListener("tv-open-safety", safety);
    fireEvent.click(screen.getByText("Проверить безопасность"));
    expect(safety).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("menu")).toBeNull();
    window.removeEventListener("tv-open-safety", safety);

    fireEvent.click(screen.getByTitle("Ещё действия"));
    fireEvent.pointerDown(document.body);
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.click(screen.getByTitle("Ещё действия"));
    act(() => void window.dispatchEvent(new Event("tv-close-popovers")));
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("the members button flips its drawer; the More sheet closes on Escape and on its scrim", () => {
    render(<NarrowShell title="x" />);
    fireEvent.click(screen.getByTitle("Участники"));
    screen.getByTestId("members-drawer");
    fireEvent.click(screen.getByTitle("Участники"));
    expect(screen.queryByTestId("members-drawer")).toBeNull();

    fireEvent.click(screen.getByText("Ещё"));
    screen.getByTestId("more-sheet");
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByTestId("more-sheet")).toBeNull();
    fireEvent.click(screen.getByText("Ещё"));
    fireEvent.click(screen.getByTestId("more-scrim"));
    expect(screen.queryByTestId("more-sheet")).toBeNull();
  });
});
