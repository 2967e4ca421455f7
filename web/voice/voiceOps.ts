// Joining and leaving voice, the own microphone and camera, and the voice side of the
// gateway's events.
import { applyVoiceState } from "@engine/voicePresenceStore";
import { isDndActive, notifyIncomingCall } from "@shell/notifications/notifications";
import { useAuthStore } from "@shell/session/session";
import { useRingStore } from "./ringStore";
import { startRinging, stopRinging } from "./sounds";
import { initialVoiceData, useVoiceStore } from "./voiceStore";

let microphone: MediaStream | null = null;

/** The own voice state as the service takes it; no channel means not in voice. */
export interface OwnVoiceState {
  channel_id: string | null;
  guild_id: string | null;
  muted: boolean;
  deafened: boolean;
  streaming: boolean;
  camera: boolean;
}

/** Hands the own state to the service; false when the link is down and nothing was sent. */
export type VoiceSender = (state: OwnVoiceState) => boolean;

let sendVoiceState: VoiceSender = () => false;

/** The gateway session binds its link here. */
export function bindVoiceSender(sender: VoiceSender): void {
  sendVoiceState = sender;
}

export const MIC_NOT_FOUND = "Микрофон не найден — вас не услышат";
export const MIC_DENIED = "Нет доступа к микрофону — вас не услышат";
export const MIC_FAILED = "Микрофон не открылся — вас не услышат";
export const VOICE_SEND_FAILED = "Нет связи с сервером: участники канала вас не увидят";

/** The voice store's notice for a microphone that could not be opened. */
export function microphoneErrorText(error: unknown): string {
  const name = error instanceof Error || error instanceof DOMException ? error.name : "";
  if (name === "NotFoundError" || name === "OverconstrainedError") return MIC_NOT_FOUND;
  if (name === "NotAllowedError" || name === "SecurityError") return MIC_DENIED;
  return MIC_FAILED;
}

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

function ownState(): OwnVoiceState {
  const v = useVoiceStore.getState();
  return {
    channel_id: v.channelId,
    guild_id: v.channelId ? guildOfVoice : null,
    muted: v.muted,
    deafened: v.deafened,
    streaming: v.sharing,
    camera: v.camera,
  };
}

/** Shows the own state here and tells the service; false when the service was not told. */
function publishOwnState(): boolean {
  const me = useAuthStore.getState().userId;
  const state = ownState();
  if (!me || !state.channel_id) return false;
  applyVoiceState({ user_id: me, ...state });
  return sendVoiceState(state);
}

let guildOfVoice: string | null = null;

/** Opens the microphone; the answer is the notice to show, or null when it opened. */
async function openMicrophone(): Promise<string | null> {
  if (microphone) return null;
  if (typeof navigator === "undefined" || !navigator.mediaDevices?.getUserMedia) {
    return MIC_NOT_FOUND;
  }
  try {
    microphone = await navigator.mediaDevices.getUserMedia({ audio: true });
    setMicrophoneEnabled(!useVoiceStore.getState().muted);
    return null;
  } catch (e) {
    // The room still works without it, but the user must know nobody hears them.
    return microphoneErrorText(e);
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
  const micError = await openMicrophone();
  guildOfVoice = guildId;
  useVoiceStore.getState().set({ channelId, channelName: name, joining: false, error: micError });
  if (!publishOwnState()) {
    // Nobody would see the user in the room: that is not a join.
    voiceLeave();
    throw new Error(VOICE_SEND_FAILED);
  }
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
  const wasIn = useVoiceStore.getState().channelId !== null;
  useVoiceStore.getState().set({ ...initialVoiceData(), muted, deafened });
  if (me) applyVoiceState({ user_id: me, channel_id: null });
  guildOfVoice = null;
  if (wasIn) sendVoiceState(ownState());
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
  if (t === "READY") {
    // A new link: the service forgot the room with the old one.
    publishOwnState();
  } else if (t === "CALL_RING") {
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
