// The stream-start sound: a new screen share in the current room, under the sound rules.
import { useVoicePresenceStore } from "@engine/voicePresenceStore";
import { useAuthStore } from "@shell/session/session";
import { playStreamStart, streamStartSoundAllowed } from "./sounds";
import { useVoiceStore } from "./voiceStore";

/** Who shares a screen in the room, the own user left out. */
export function streamersIn(channelId: string | null): Set<string> {
  const out = new Set<string>();
  if (!channelId) return out;
  const me = useAuthStore.getState().userId;
  for (const m of Object.values(useVoicePresenceStore.getState().members)) {
    if (m.channel_id === channelId && m.streaming && m.user_id !== me) out.add(m.user_id);
  }
  for (const p of Object.values(useVoiceStore.getState().peers)) {
    if (p.streaming && p.id !== me) out.add(p.id);
  }
  return out;
}

let installed = false;

export function startScreenShareSoundWatcher(): void {
  if (installed) return;
  installed = true;
  let room = useVoiceStore.getState().channelId;
  let known = streamersIn(room);
  const check = () => {
    const now = useVoiceStore.getState().channelId;
    const streamers = streamersIn(now);
    const fresh = now === room && [...streamers].some((id) => !known.has(id));
    room = now;
    known = streamers;
    if (fresh && streamStartSoundAllowed()) playStreamStart();
  };
  useVoiceStore.subscribe(check);
  useVoicePresenceStore.subscribe(check);
}
