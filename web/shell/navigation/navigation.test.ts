import { beforeEach, describe, expect, it, vi } from "vitest";
import { initialChatData, useChatStore } from "@engine/chatStore";
import { useThreadStore } from "@chat/threadStore";
import { useVoiceStore } from "@voice/voiceStore";
import { useCallViewStore } from "./callView";
import { useDiscover } from "./discover";
import { useHub } from "./hub";
import {
  useHomeTabStore,
  useInviteFriendsStore,
  useMarketNavStore,
  useSelfSharePreviewStore,
  useSettingsNavStore,
  useUserMenuStore,
} from "./layoutStores";
import {
  goHomeBoard,
  openCommunityWizard,
  openFriends,
  openMarket,
  priceAfterFee,
  resetShellOverlays,
} from "./navigation";
import { useMobileUi } from "../platform/platform";
import { openSettingsSection, settingsGroupOf, settingsGroupVisible } from "./settingsNav";

beforeEach(() => {
  useChatStore.setState(initialChatData());
  useHub.setState({ page: null });
  useDiscover.setState({ open: false });
  useHomeTabStore.setState({ tab: "board" });
});

function openEverything() {
  useMobileUi.setState({ drawer: true });
  useUserMenuStore.setState({ open: true });
  useDiscover.setState({ open: true });
  useCallViewStore.setState({ open: true });
  useChatStore.setState({
    showSettings: true,
    showSearch: true,
    showPins: true,
    showInviteModal: true,
    showJoinModal: true,
    showServerSettings: true,
    profileUserId: "u1",
    thread: { id: "t1" },
  });
  useThreadStore.setState({ listFor: "c1" });
  useInviteFriendsStore.setState({ target: { guildId: "g1" } });
  useSettingsNavStore.setState({ section: "push-settings", group: "basic" });
  useVoiceStore.setState({ viewing: "u2", viewingKind: "screen" });
  useSelfSharePreviewStore.setState({ preview: true });
}

describe("goHomeBoard", () => {
  it("three presses 100 ms apart: the second is a double press, the third starts again", () => {
    const scrolls = vi.fn();
    const collapses: unknown[] = [];
    window.addEventListener("tv-home-scroll-top", scrolls);
    const onCollapse = (e: Event) => collapses.push((e as CustomEvent).detail);
    window.addEventListener("tv-collapse-overlays", onCollapse);
    const t = 5_000_000;
    expect([goHomeBoard(t), goHomeBoard(t + 100), goHomeBoard(t + 200)]).toEqual([
      false,
      true,
      false,
    ]);
    expect(scrolls).toHaveBeenCalledTimes(1);
    expect(collapses).toEqual([{ deep: false }, { deep: true }, { deep: false }]);
    expect(useHub.getState().page).toBe("home");
    window.removeEventListener("tv-home-scroll-top", scrolls);
    window.removeEventListener("tv-collapse-overlays", onCollapse);
  });

  it.each<[number, boolean]>([
    [0, true],
    [400, true],
    [401, false],
    [-1, false],
  ])("a second press %s ms later is double: %s", (gap, want) => {
    goHomeBoard(9_000_000 - 10_000);
    const t = 9_000_000;
    goHomeBoard(t);
    expect(goHomeBoard(t + gap)).toBe(want);
  });

  it("a single press keeps an open thread, a double press closes it; both land on the board", () => {
    useHomeTabStore.setState({ tab: "news" });
    openEverything();
    goHomeBoard(20_000_000);
    expect(useChatStore.getState().thread).toEqual({ id: "t1" });
    expect(useHomeTabStore.getState().tab).toBe("board");
    openEverything();
    goHomeBoard(20_000_100);
    expect(useChatStore.getState().thread).toBeNull();
  });
});

describe("resetShellOverlays", () => {
  it("closes every overlay, and one failing step does not stop the rest", () => {
    openEverything();
    vi.spyOn(useThreadStore.getState(), "setListFor").mockImplementation(() => {
      throw new Error("boom");
    });
    useThreadStore.setState({ setListFor: useThreadStore.getState().setListFor });
    resetShellOverlays({ deep: true });
    expect(useMobileUi.getState().drawer).toBe(false);
    expect(useUserMenuStore.getState().open).toBe(false);
    expect(useDiscover.getState().open).toBe(false);
    expect(useCallViewStore.getState().open).toBe(false);
    expect(useChatStore.getState()).toMatchObject({
      showSettings: false,
      showSearch: false,
      showPins: false,
      showInviteModal: false,
      showJoinModal: false,
      showServerSettings: false,
      profileUserId: null,
      thread: null,
    });
    expect(useInviteFriendsStore.getState().target).toBeNull();
    expect(useSettingsNavStore.getState().section).toBeNull();
    expect(useVoiceStore.getState().viewing).toBeNull();
    expect(useSelfSharePreviewStore.getState().preview).toBe(false);
  });
});

describe("places", () => {
  it("openFriends hands over the tab and opens the page in the DM view", async () => {
    useHub.setState({ page: "home" });
    useDiscover.setState({ open: true });
    const tabs: unknown[] = [];
    const onTab = (e: Event) => tabs.push((e as CustomEvent).detail);
    window.addEventListener("tv-friends-tab", onTab);
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => new Response("[]")),
    );
    openFriends("add");
    window.removeEventListener("tv-friends-tab", onTab);
    expect(tabs).toEqual(["add"]);
    expect(useChatStore.getState()).toMatchObject({ view: "dms", friendsOpen: true });
    expect(useHub.getState().page).toBeNull();
    expect(useDiscover.getState().open).toBe(false);
  });

  it("openMarket sets the market's sub-page and shows the home page's market tab", () => {
    useDiscover.setState({ open: true });
    useChatStore.setState({ showSettings: true });
    openMarket("mine", true);
    expect(useMarketNavStore.getState()).toEqual({ sub: "mine", sell: true });
    expect(useHomeTabStore.getState().tab).toBe("market");
    expect(useHub.getState().page).toBe("home");
    expect(useDiscover.getState().open).toBe(false);
    expect(useChatStore.getState().showSettings).toBe(false);
  });

  it.each<[number, number, number]>([
    [100, 10, 90],
    [99.9, 10, 90],
    [7, 10, 7],
    [7, 15, 6],
    [-5, 10, 0],
  ])("priceAfterFee(%s, %s) = %s", (price, fee, want) => {
    expect(priceAfterFee(price, fee)).toBe(want);
  });

  it("openCommunityWizard answers whether a listener took it", () => {
    expect(openCommunityWizard()).toBe(false);
    const take = (e: Event) => e.preventDefault();
    window.addEventListener("tv-open-community-wizard", take);
    expect(openCommunityWizard()).toBe(true);
    window.removeEventListener("tv-open-community-wizard", take);
  });
});

describe("settings navigation", () => {
  it.each<[string | null, string | null]>([
    ["push-settings", "basic"],
    ["tovrin-settings", "ai"],
    ["boost-settings", "shop"],
    ["tovrin-account", "ai"],
    ["nope", null],
    [null, null],
  ])("openSettingsSection(%s) opens the modal in group %s", (section, group) => {
    openSettingsSection(section);
    expect(useSettingsNavStore.getState()).toEqual({ section, group });
    expect(useChatStore.getState().showSettings).toBe(true);
    expect(settingsGroupOf(section)).toBe(group);
  });

  it.each<[boolean, string | null, string, boolean]>([
    [false, null, "ai", true],
    [true, null, "basic", true],
    [true, null, "ai", false],
    [true, "ai", "ai", true],
  ])("narrow %s, chosen %s: group %s visible %s", (narrow, chosen, g, want) => {
    expect(settingsGroupVisible(narrow, chosen, g)).toBe(want);
  });
});
