// Who is in which voice channel, as the gateway reports it.
import { create } from "zustand";
import { withoutKey } from "@shell/platform/records";

export interface VoiceState {
  user_id: string;
  channel_id: string | null;
  guild_id: string | null;
  muted: boolean;
  deafened: boolean;
  streaming: boolean;
  camera: boolean;
}

export interface VoicePresenceState {
  members: Record<string, VoiceState>;
  speaking: Record<string, boolean>;
}

export const useVoicePresenceStore = create<VoicePresenceState>()(() => ({
  members: {},
  speaking: {},
}));

/** The whole set at once, as READY gives it. */
export function replaceVoiceStates(states: (Partial<VoiceState> & { user_id: string })[]): void {
  useVoicePresenceStore.setState({ members: {} });
  for (const state of states) if (typeof state?.user_id === "string") applyVoiceState(state);
}

/** VOICE_STATE_UPDATE: a state without a channel means the user left voice. */
export function applyVoiceState(state: Partial<VoiceState> & { user_id: string }): void {
  useVoicePresenceStore.setState((s) => {
    if (!state.channel_id) return { members: withoutKey(s.members, state.user_id) };
    const members = { ...s.members };
    members[state.user_id] = {
      user_id: state.user_id,
      channel_id: state.channel_id,
      guild_id: state.guild_id ?? null,
      muted: state.muted === true,
      deafened: state.deafened === true,
      streaming: state.streaming === true,
      camera: state.camera === true,
    };
    return { members };
  });
}
