// Where the user is outside the chat store: the responsive layout, the home tabs, the market's
// sub-page, the invite-friends target, the settings navigation, the own share preview and the
// More sheet. None of them is kept across a reload.
import { create } from "zustand";

export interface LayoutState {
  width: number;
  sidebarDrawer: boolean;
  membersOverlay: boolean;
  setSidebarDrawer(open: boolean): void;
  setMembersOverlay(open: boolean): void;
}

const windowWidth = () => (typeof window !== "undefined" ? window.innerWidth : 1280);

export const useLayoutStore = create<LayoutState>()((set) => ({
  width: windowWidth(),
  sidebarDrawer: false,
  membersOverlay: false,
  setSidebarDrawer: (open) => set({ sidebarDrawer: open }),
  setMembersOverlay: (open) => set({ membersOverlay: open }),
}));

// At most one width update per frame, and only when the width changed.
if (typeof window !== "undefined") {
  let scheduled = false;
  const frame: (cb: () => void) => void =
    typeof window.requestAnimationFrame === "function"
      ? (cb) => window.requestAnimationFrame(cb)
      : (cb) => setTimeout(cb, 16);
  window.addEventListener("resize", () => {
    if (scheduled) return;
    scheduled = true;
    frame(() => {
      scheduled = false;
      const width = windowWidth();
      if (width !== useLayoutStore.getState().width) useLayoutStore.setState({ width });
    });
  });
}

export type HomeTab = "board" | "market" | "news" | "help";

export const useHomeTabStore = create<{ tab: HomeTab; setHomeTab(tab: HomeTab): void }>()(
  (set) => ({
    tab: "board",
    setHomeTab: (tab) => set({ tab }),
  }),
);

export const useMarketNavStore = create<{ sub: string; sell: boolean }>()(() => ({
  sub: "browse",
  sell: false,
}));

export type InviteFriendsTarget = { guildId: string } | { friendId: string };

export const useInviteFriendsStore = create<{ target: InviteFriendsTarget | null }>()(() => ({
  target: null,
}));

export function openInviteFriends(target: InviteFriendsTarget): void {
  useInviteFriendsStore.setState({ target });
}

export function closeInviteFriends(): void {
  useInviteFriendsStore.setState({ target: null });
}

export const useSettingsNavStore = create<{ section: string | null; group: string | null }>()(
  () => ({ section: null, group: null }),
);

export const useSelfSharePreviewStore = create<{ preview: boolean }>()(() => ({ preview: false }));

export function setSelfSharePreview(on: boolean): void {
  useSelfSharePreviewStore.setState({ preview: on });
}

/** A whole screen, not a window or a tab; a browser that does not say counts as a screen. */
export function isWholeScreenShare(stream: MediaStream | null | undefined): boolean {
  const track = stream?.getVideoTracks()[0];
  const surface = (track?.getSettings() as { displaySurface?: string } | undefined)?.displaySurface;
  return surface === undefined || surface === "monitor";
}

export interface UserMenuState {
  open: boolean;
  closeUserMenu(): void;
  toggleUserMenu(): void;
}

export const useUserMenuStore = create<UserMenuState>()((set, get) => ({
  open: false,
  closeUserMenu: () => {
    if (get().open) set({ open: false });
  },
  toggleUserMenu: () => set({ open: !get().open }),
}));
