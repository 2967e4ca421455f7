// The main window's side of the overlay: publishes the voice room's state to the overlay
// window, answers its hellos, and drives the window from the overlay hot key.
import { useChatStore } from "@engine/chatStore";
import { useVoicePresenceStore } from "@engine/voicePresenceStore";
import { currentApiBase } from "@shell/session/api";
import { framework } from "@shell/platform/native";
import {
  emitOverlayEvent,
  listenOverlayEvent,
  OVERLAY_HELLO_EVENT,
  OVERLAY_STATE_EVENT,
} from "@shell/overlay/overlayChannel";
import { buildOverlayState, type OverlayInput } from "@shell/overlay/overlayState";
import { isDesktopShell } from "@shell/platform/platform";
import { useAuthStore, type UserRecord } from "@shell/session/session";
import { useSettingsStore } from "@shell/settings/settings";
import { watchGamesForFullscreenHint } from "./OverlayFullscreenHint";
import { onOverlayShown, toggleOverlayWindow } from "./overlayWindow";
import { useVoiceStore } from "./voiceStore";

export { toggleOverlayWindow } from "./overlayWindow";

export const OVERLAY_PUBLISH_DELAY_MS = 80;
export const OVERLAY_HINT_MS = 6000;
/** The hint is dropped by one more publication shortly after it expired. */
export const OVERLAY_HINT_DROP_MS = OVERLAY_HINT_MS + 100;

function resolveAvatar(url: unknown): string | null {
  if (typeof url !== "string" || !url) return null;
  try {
    return new URL(url, currentApiBase()).href;
  } catch {
    return null;
  }
}

function displayName(u: UserRecord | undefined): string {
  return u?.display_name || u?.username || "";
}

/** The input of buildOverlayState, read from the stores as they are now. */
export function currentOverlayInput(): OverlayInput {
  const voice = useVoiceStore.getState();
  const presence = useVoicePresenceStore.getState();
  const { users } = useChatStore.getState();
  const auth = useAuthStore.getState();
  const me = auth.userId ?? auth.user?.id ?? null;
  // The room's members: the links of the voice session and whom the gateway reports there.
  const inRoom = new Set(Object.keys(voice.peers));
  if (voice.channelId) {
    for (const m of Object.values(presence.members))
      if (m.channel_id === voice.channelId) inRoom.add(m.user_id);
  }
  const peers = [...inRoom].filter((id) => id !== me);

  const speaking: Record<string, boolean> = {};
  const names: Record<string, string> = {};
  const remoteMuted: Record<string, { muted: boolean; deafened: boolean }> = {};
  const avatars: Record<string, string | null> = {};
  for (const id of peers) {
    speaking[id] = presence.speaking[id] === true || voice.speaking[id] === true;
    const name = displayName(users[id]);
    if (name) names[id] = name;
    const seen = presence.members[id];
    const peer = voice.peers[id];
    remoteMuted[id] = {
      muted: seen?.muted ?? peer?.muted === true,
      deafened: seen?.deafened ?? peer?.deafened === true,
    };
    avatars[id] = resolveAvatar(users[id]?.["avatar_url"]);
  }
  const own = me ? users[me] : undefined;
  if (me) avatars[me] = resolveAvatar(own?.["avatar_url"]);

  return {
    channelName: voice.channelName,
    inVoice: !!voice.channelId,
    me,
    meName: displayName(own) || "Вы",
    selfSpeaking: voice.selfSpeaking,
    muted: voice.muted,
    deafened: voice.deafened,
    peers,
    speaking,
    names,
    remoteMuted,
    corner: useSettingsStore.getState().overlayCorner,
    avatars,
  };
}

export function overlayHint(inVoice: boolean, hotkey: string): string {
  return inVoice
    ? `Оверлей Tovrin Vyre · ${hotkey} — скрыть`
    : `Оверлей Tovrin Vyre включён · зайдите в голосовой канал · ${hotkey} — скрыть`;
}

let started = false;
let stopFeed: (() => void) | undefined;

export function startOverlayFeed(): void {
  if (started) return;
  started = true;

  let hintUntil = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let dropTimer: ReturnType<typeof setTimeout> | undefined;
  let lastKey = "";

  const publish = () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
    const input = currentOverlayInput();
    const state = buildOverlayState(input);
    if (Date.now() < hintUntil) {
      state.hint = overlayHint(input.inVoice, useSettingsStore.getState().overlayHotkey);
    }
    void emitOverlayEvent(OVERLAY_STATE_EVENT, state);
  };
  // Several changes within the delay give one message.
  const schedule = () => {
    const key = JSON.stringify(currentOverlayInput());
    if (key === lastKey) return;
    lastKey = key;
    if (timer !== undefined) clearTimeout(timer);
    timer = setTimeout(publish, OVERLAY_PUBLISH_DELAY_MS);
  };

  const unsubscribe = [
    useVoiceStore.subscribe(schedule),
    useVoicePresenceStore.subscribe(schedule),
    useChatStore.subscribe(schedule),
    useAuthStore.subscribe(schedule),
    useSettingsStore.subscribe(schedule),
    listenOverlayEvent(OVERLAY_HELLO_EVENT, publish),
    onOverlayShown(() => {
      hintUntil = Date.now() + OVERLAY_HINT_MS;
      publish();
      if (dropTimer !== undefined) clearTimeout(dropTimer);
      dropTimer = setTimeout(publish, OVERLAY_HINT_DROP_MS);
    }),
  ];
  const stopHotkey = watchOverlayHotkey();
  const stopGames = watchGamesForFullscreenHint();

  stopFeed = () => {
    for (const off of unsubscribe) off();
    stopHotkey();
    stopGames();
    if (timer !== undefined) clearTimeout(timer);
    if (dropTimer !== undefined) clearTimeout(dropTimer);
  };
}

// The global hot key toggles the window while the overlay is enabled; turning the setting
// off also hides the window.
function watchOverlayHotkey(): () => void {
  if (!isDesktopShell()) return () => undefined;
  let registered: string | null = null;
  let chain = Promise.resolve();

  const apply = (enabled: boolean, hotkey: string) => {
    chain = chain.then(async () => {
      const want = enabled && hotkey ? hotkey : null;
      if (want === registered) return;
      const gs = await framework.globalShortcut();
      if (registered) {
        await gs.unregister(registered).catch(() => undefined);
        registered = null;
      }
      if (!want) return;
      try {
        await gs.register(want, (e) => {
          if (e.state === "Pressed") void toggleOverlayWindow();
        });
        registered = want;
      } catch (e) {
        console.warn("overlay hot key", want, e);
      }
    });
  };

  const s = useSettingsStore.getState();
  apply(s.overlayEnabled, s.overlayHotkey);
  const off = useSettingsStore.subscribe((now, before) => {
    if (now.overlayEnabled === before.overlayEnabled && now.overlayHotkey === before.overlayHotkey)
      return;
    apply(now.overlayEnabled, now.overlayHotkey);
    if (!now.overlayEnabled && before.overlayEnabled) void toggleOverlayWindow(false);
  });
  return () => {
    off();
    apply(false, "");
  };
}

/** Tests only: stops the feed so that the next start installs it again. */
export function resetOverlayFeedForTests(): void {
  stopFeed?.();
  stopFeed = undefined;
  started = false;
}
