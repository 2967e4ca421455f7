// The friends page's tab, handed over by whoever opens the page.
import { create } from "zustand";

export type FriendsTab = "friends" | "requests" | "add";

export const useFriendsTabStore = create<{ tab: FriendsTab }>()(() => ({ tab: "friends" }));

export function openFriendsTab(tab: FriendsTab): void {
  useFriendsTabStore.setState({ tab });
  if (typeof window !== "undefined") {
    window.dispatchEvent(new CustomEvent("tv-friends-tab", { detail: tab }));
  }
}

/** Closes open popovers and menus anywhere in the page. */
export function closePopovers(): void {
  if (typeof window !== "undefined") window.dispatchEvent(new Event("tv-close-popovers"));
}
