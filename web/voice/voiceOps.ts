// Joining and leaving voice, the own microphone and camera, and the voice side of the
// gateway's events.
import { applyVoiceState } from "@engine/voicePresenceStore";
import { isDndActive, notifyIncomingCall } from "@shell/notifications";
import { useAuthStore } from "@shell/session";
import { useRingStore } from "./ringStore";
import { startRinging, stopRinging } from "./sounds";
import { initialVoiceData, useVoiceStore } from "./voiceStore";

let microphone: MediaStream | null = null;

function setMicrophoneEnabled(on: boolean): void {
  for (const track of microphone?.getAudioTracks() ?? []) track.enabled = on;
}

/** Mutes or unmutes; unmuting while deafened also ends the deafened state. */
export function voiceSetMuted(wanted: boolean): void {
  const voice = useVoiceStore.getState();
  const patch: { muted: boolean; deafened?: boolean } = { muted: wanted };
  if (voice.deafened && !wanted) patch.deafened = false;
  try {
    setMicrophoneEnabled(!wanted);
  } catch {
    // the store still follows the wish
  }
  voice.set(patch);
  publishOwnState();
}

export function voiceSetDeafened(on: boolean): void {
  const voice = useVoiceStore.getState();
  voice.set(on ? { deafened: true, muted: true } : { deafened: false });
  setMicrophoneEnabled(!useVoiceStore.getState().muted);
  publishOwnState();
}

function publishOwnState(): void {
  const me = useAuthStore.getState().userId;
  const v = useVoiceStore.getState();
  if (!me || !v.channelId) return;
  applyVoiceState({
    user_id: me,
    channel_id: v.channelId,
    guild_id: guildOfVoice,
    muted: v.muted,
    deafened: v.deafened,
    streaming: v.sharing,
    camera: v.camera,
  });
}

let guildOfVoice: string | null = null;

async function openMicrophone(): Promise<void> {
  if (microphone || typeof navigator === "undefined" || !navigator.mediaDevices?.getUserMedia) {
    return;
  }
  try {
    microphone = await navigator.mediaDevices.getUserMedia({ audio: true });
    setMicrophoneEnabled(!useVoiceStore.getState().muted);
  } catch {
    // no microphone: the room still works for listening
  }
}

function closeMicrophone(): void {
  for (const t of microphone?.getTracks() ?? []) t.stop();
  microphone = null;
}

export async function voiceJoin(
  channelId: string,
  name: string,
  guildId: string | null = null,
): Promise<void> {
  const voice = useVoiceStore.getState();
  if (voice.channelId === channelId) return;
  if (voice.channelId) voiceLeave();
  voice.set({ joining: true, error: null });
  await openMicrophone();
  guildOfVoice = guildId;
  useVoiceStore.getState().set({ channelId, channelName: name, joining: false });
  publishOwnState();
  const ring = useRingStore.getState().ring;
  if (ring && channelId === `call:${ring.channelId}`) {
    stopRinging();
    useRingStore.setState({ ring: null });
  }
}

export function voiceLeave(): void {
  const me = useAuthStore.getState().userId;
  closeMicrophone();
  const { muted, deafened } = useVoiceStore.getState();
  useVoiceStore.getState().set({ ...initialVoiceData(), muted, deafened });
  if (me) applyVoiceState({ user_id: me, channel_id: null });
  guildOfVoice = null;
}

export function toggleCamera(): void {
  const v = useVoiceStore.getState();
  if (!v.channelId) return;
  v.set({ camera: !v.camera });
  publishOwnState();
}

/** The voice side of the gateway's events. */
export function handleVoiceDispatch(t: string, d: unknown): void {
  const data = (d ?? {}) as Record<string, unknown>;
  if (t === "CALL_RING") {
    const channelId = String(data.channel_id ?? "");
    const callerId = String(data.caller_id ?? data.user_id ?? "");
    if (!channelId) return;
    useRingStore.setState({ ring: { channelId, callerId, at: Date.now() } });
    notifyIncomingCall(channelId, callerId);
    if (!isDndActive()) startRinging("incoming");
  } else if (t === "CALL_END" || t === "CALL_CANCEL") {
    const ring = useRingStore.getState().ring;
    if (ring && (!data.channel_id || data.channel_id === ring.channelId)) {
      stopRinging();
      useRingStore.setState({ ring: null });
    }
  }
}

export function declineRing(): void {
  stopRinging();
  useRingStore.setState({ ring: null });
}
