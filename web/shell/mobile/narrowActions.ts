// What the narrow shell's bottom tabs do. Each first closes the overflow menu; the shell's
// own drawers are its local state and come in as callbacks.
import { useChatStore } from "@engine/chatStore";
import { closeDiscover } from "../navigation/discover";
import { closeHub } from "../navigation/hub";
import { useUserMenuStore } from "../navigation/layoutStores";
import { goHomeBoard, openFriends } from "../navigation/navigation";
import { closeDrawer, openDrawer } from "../platform/platform";
import type { NarrowTab } from "./narrowRules";

export interface ShellLocal {
  closeOverflow(): void;
  closeMembers(): void;
}

export function pressNarrowTab(
  tab: NarrowTab,
  active: NarrowTab,
  requests: number,
  local: ShellLocal,
): void {
  local.closeOverflow();
  if (tab === "more") {
    closeDrawer();
    local.closeMembers();
    useUserMenuStore.getState().toggleUserMenu();
    return;
  }
  useUserMenuStore.getState().closeUserMenu();
  closeDiscover();
  const chat = useChatStore.getState();
  switch (tab) {
    case "friends":
      closeDrawer();
      local.closeMembers();
      openFriends(requests > 0 ? "requests" : "friends");
      return;
    case "home":
      local.closeMembers();
      goHomeBoard();
      return;
    case "dms":
      closeHub();
      chat.setFriendsOpen(false);
      void chat.setView("dms");
      void chat.loadDms().catch(() => undefined);
      return;
    case "chats": {
      closeHub();
      if (chat.view !== "guild" && chat.selectedGuildId) {
        chat.selectGuild(chat.selectedGuildId).catch((e: unknown) => console.warn("guild", e));
      }
      useChatStore.getState().setFriendsOpen(false);
      if (active === "chats" || !useChatStore.getState().selectedChannelId) openDrawer();
      return;
    }
  }
}
