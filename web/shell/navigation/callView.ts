// The call view: shown full, split beside the voice channel's chat, or not at all while the
// chat is shown alone. It follows the voice store and closes when the user navigates away.
import { create } from "zustand";
import { useChatStore, type ChatData } from "@engine/chatStore";
import { useVoiceStore } from "@voice/voiceStore";
import { setSelfSharePreview } from "./layoutStores";
import { useMobileLayout } from "../platform/platform";
import { useAuthStore } from "../session/session";
import { readStored, writeStored } from "../platform/storage";

export const CALL_MODE_KEY = "tv.callMode";

export type CallMode = "call" | "split" | "chat";
export type CallLayout = "call" | "split";

export function readCallMode(): CallMode {
  const v = readStored(CALL_MODE_KEY);
  return v === "split" || v === "chat" || v === "call" ? v : "call";
}

export interface CallViewState {
  open: boolean;
  focus: string | null;
  layout: CallLayout;
  mode: CallMode;
}

export const useCallViewStore = create<CallViewState>()(() => {
  const mode = readCallMode();
  return { open: false, focus: null, layout: mode === "split" ? "split" : "call", mode };
});

export function isShowingVoiceChat(
  chat: Pick<ChatData, "friendsOpen" | "view" | "selectedDmId" | "selectedChannelId">,
  id: string | null | undefined,
): boolean {
  if (!id || chat.friendsOpen) return false;
  if (id.startsWith("call:")) return chat.view === "dms" && chat.selectedDmId === id.slice(5);
  return chat.view === "guild" && chat.selectedChannelId === id;
}

// While above zero, the selection changes are this module's own: they do not close the view.
let guard = 0;

function guildHolding(channelId: string): string | null {
  const chat = useChatStore.getState();
  for (const g of Object.values(chat.readyGuilds)) {
    if (g.channels.some((c) => c.id === channelId)) return g.id;
  }
  if (chat.selectedGuildId && chat.channels.some((c) => c.id === channelId)) {
    return chat.selectedGuildId;
  }
  return null;
}

async function selectChannelWithGuild(channelId: string): Promise<void> {
  const chat = useChatStore.getState();
  const guildId = guildHolding(channelId);
  if (guildId && (guildId !== chat.selectedGuildId || chat.view !== "guild")) {
    await chat.selectGuild(guildId);
  }
  await useChatStore.getState().selectChannel(channelId);
}

export async function showVoiceChannelChat(): Promise<void> {
  const id = useVoiceStore.getState().channelId;
  if (!id || isShowingVoiceChat(useChatStore.getState(), id)) return;
  guard++;
  try {
    const chat = useChatStore.getState();
    chat.setFriendsOpen(false);
    if (id.startsWith("call:")) {
      await chat.setView("dms");
      await chat.selectDm(id.slice(5));
    } else {
      await selectChannelWithGuild(id);
    }
  } finally {
    guard--;
  }
}

const set = (partial: Partial<CallViewState>) => useCallViewStore.setState(partial);

export async function openCallView(focus?: string | null): Promise<void> {
  const s = useCallViewStore.getState();
  const f = focus !== undefined ? focus : s.focus;
  const mode: CallMode = useMobileLayout.getState().mobile ? "call" : s.mode;
  if (mode === "chat" && focus === undefined) {
    set({ focus: f, open: false });
    await showVoiceChannelChat();
    return;
  }
  const layout: CallLayout = mode === "split" ? "split" : "call";
  set({ open: true, focus: f, layout });
  if (layout === "split") {
    await showVoiceChannelChat();
    set({ open: true });
  }
}

function leaveFullscreen(): void {
  if (typeof document === "undefined" || !document.fullscreenElement) return;
  try {
    void document.exitFullscreen?.().catch(() => undefined);
  } catch {
    // ignored
  }
}

export async function setCallViewMode(mode: CallMode): Promise<void> {
  writeStored(CALL_MODE_KEY, mode);
  if (mode !== "call") leaveFullscreen();
  if (mode === "chat") {
    set({ mode, open: false });
    await showVoiceChannelChat();
    set({ open: false });
    return;
  }
  set({ mode, layout: mode, open: true });
  if (mode === "split") {
    await showVoiceChannelChat();
    set({ open: true, layout: "split" });
  }
}

export async function openVoiceChannelChat(channelId: string): Promise<void> {
  useChatStore.getState().setFriendsOpen(false);
  const inThis = useVoiceStore.getState().channelId === channelId;
  const view = useCallViewStore.getState();
  if (inThis && view.open) {
    leaveFullscreen();
    if (useMobileLayout.getState().mobile) {
      await showVoiceChannelChat();
      closeCallView();
    } else if (view.layout !== "split") {
      await setCallViewMode("split");
    } else {
      await showVoiceChannelChat();
      set({ open: true, layout: "split" });
    }
    return;
  }
  await selectChannelWithGuild(channelId);
  if (useCallViewStore.getState().open && useVoiceStore.getState().channelId !== channelId) {
    closeCallView();
  }
}

export function closeCallView(): void {
  set({ open: false });
}

export function focusCallTile(key: string | null): void {
  set({ focus: key });
}

export function callTileKey(
  user: string,
  kind: "screen" | "camera" | "voice" | null | undefined,
  ownId: string | null | undefined,
): string {
  const id = user === "self" ? (ownId ?? "self") : user;
  return `${kind === "screen" ? "s" : "u"}:${id}`;
}

// ---- watchers --------------------------------------------------------------------------

useVoiceStore.subscribe((now, before) => {
  if (now.viewing && (now.viewing !== before.viewing || now.viewingKind !== before.viewingKind)) {
    if (now.channelId) {
      void openCallView(callTileKey(now.viewing, now.viewingKind, useAuthStore.getState().userId));
    }
    queueMicrotask(() => useVoiceStore.getState().set({ viewing: null }));
  }
  const left = before.channelId && !now.channelId;
  const failedJoin = before.joining && !now.joining && !now.channelId;
  if (left || failedJoin) set({ open: false, focus: null });
  if (before.sharing && !now.sharing) setSelfSharePreview(false);
});

useChatStore.subscribe((now, before) => {
  if (guard > 0) return;
  const moved =
    now.selectedChannelId !== before.selectedChannelId ||
    now.selectedDmId !== before.selectedDmId ||
    now.view !== before.view ||
    now.friendsOpen !== before.friendsOpen ||
    now.selectedGuildId !== before.selectedGuildId;
  if (!moved) return;
  const view = useCallViewStore.getState();
  if (!view.open) return;
  const keepSplit =
    view.layout === "split" && isShowingVoiceChat(now, useVoiceStore.getState().channelId);
  if (!keepSplit) closeCallView();
});
