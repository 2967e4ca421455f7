// Moving between the shell's places in a fixed order: the friends page, the home board, the
// market; resetting every overlay; the window events that tell other views to react.
import { useEffect, useRef } from "react";
import { useChatStore } from "@engine/chatStore";
import { useThreadStore } from "@chat/threadStore";
import { useStickerStore } from "@economy/stickerStore";
import { useStreamStore } from "@economy/streamStore";
import { openFriendsTab, type FriendsTab } from "@social/friendsTab";
import { useVoiceStore } from "@voice/voiceStore";
import { closeCallView } from "./callView";
import { closeDiscover } from "./discover";
import { closeHub, openHome } from "./hub";
import {
  closeInviteFriends,
  setSelfSharePreview,
  useHomeTabStore,
  useMarketNavStore,
  useSettingsNavStore,
  useUserMenuStore,
} from "./layoutStores";
import { closeDrawer } from "../platform/platform";

export const DOUBLE_PRESS_MS = 400;

export function openMarket(sub = "browse", sell = false): void {
  useMarketNavStore.setState({ sub, sell });
  useHomeTabStore.getState().setHomeTab("market");
  openHome();
  closeDiscover();
  useChatStore.getState().setShowSettings(false);
}

export function priceAfterFee(price: number, percent: number): number {
  const p = Math.max(0, Math.floor(price));
  return p - Math.floor((p * percent) / 100);
}

export function openFriends(tab: FriendsTab = "friends"): void {
  closeHub();
  closeDiscover();
  useUserMenuStore.getState().closeUserMenu();
  openFriendsTab(tab);
  const chat = useChatStore.getState();
  void chat.setView("dms");
  chat.setFriendsOpen(true);
  void chat.loadDms().catch(() => undefined);
}

export function openSafetyCheck(): void {
  window.dispatchEvent(new Event("tv-open-safety"));
}

/** True when a listener took the event; callers open the join-or-create modal otherwise. */
export function openCommunityWizard(): boolean {
  const event = new Event("tv-open-community-wizard", { cancelable: true });
  return !window.dispatchEvent(event);
}

export function useCollapseOverlays(
  handler: (detail: { deep: boolean }) => void,
  enabled = true,
): void {
  const latest = useRef(handler);
  useEffect(() => {
    latest.current = handler;
  });
  useEffect(() => {
    if (!enabled) return;
    const listener = (e: Event) =>
      latest.current((e as CustomEvent<{ deep: boolean }>).detail ?? { deep: false });
    window.addEventListener("tv-collapse-overlays", listener);
    return () => window.removeEventListener("tv-collapse-overlays", listener);
  }, [enabled]);
}

export function resetShellOverlays({ deep = false }: { deep?: boolean } = {}): void {
  const steps: (() => void)[] = [
    () => closeDrawer(),
    () => useUserMenuStore.getState().closeUserMenu(),
    () => closeDiscover(),
    () => closeCallView(),
    () => {
      const chat = useChatStore.getState();
      if (chat.showSettings) chat.setShowSettings(false);
      if (chat.showSearch) chat.setShowSearch(false);
      if (chat.showPins) chat.setShowPins(false);
      if (chat.showInviteModal) chat.setShowInviteModal(false);
      if (chat.showJoinModal) chat.setShowJoinModal(false);
      if (chat.showServerSettings) chat.setShowServerSettings(false);
      if (chat.profileUserId) chat.setProfileUserId(null);
      if (deep && chat.thread) chat.setThread(null);
    },
    () => useThreadStore.getState().setListFor(null),
    () => {
      useStickerStore.getState().setManagerOpen(false);
      useStickerStore.getState().setPreviewMedia(null);
    },
    () => useStreamStore.setState({ channelUserId: null }),
    () => closeInviteFriends(),
    () => useSettingsNavStore.setState({ section: null }),
    () => useVoiceStore.getState().set({ viewing: null }),
    () => setSelfSharePreview(false),
    () => window.dispatchEvent(new CustomEvent("tv-collapse-overlays", { detail: { deep } })),
  ];
  for (const step of steps) {
    try {
      step();
    } catch {
      // one failing step does not keep the others from running
    }
  }
}

let lastHomePress: number | null = null;

/** The home button: a second press within 400 ms resets deeper and scrolls the board up. */
export function goHomeBoard(now: number = Date.now()): boolean {
  const double =
    lastHomePress !== null && now - lastHomePress >= 0 && now - lastHomePress <= DOUBLE_PRESS_MS;
  lastHomePress = double ? null : now;
  resetShellOverlays({ deep: double });
  useHomeTabStore.getState().setHomeTab("board");
  openHome();
  if (double) window.dispatchEvent(new Event("tv-home-scroll-top"));
  return double;
}
