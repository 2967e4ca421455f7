// The local voice state: the room this device is in, its own microphone, camera and share,
// and what it knows of the other members' links.
import { create } from "zustand";

export interface VoicePeer {
  id: string;
  name?: string;
  streaming?: boolean;
  camera?: boolean;
  muted?: boolean;
  deafened?: boolean;
}

export interface VoicePeerStats {
  path: "direct" | "turn";
  rttMs: number;
  /** The engine's estimate of the mouth-to-ear delay. */
  e2eMs: number;
}

export interface VoiceData {
  /** The voice channel, or "call:" + DM id for a call room; null when not in voice. */
  channelId: string | null;
  channelName: string | null;
  joining: boolean;
  muted: boolean;
  deafened: boolean;
  camera: boolean;
  sharing: boolean;
  /** A tile the user asked to look at (a user id), with its kind. */
  viewing: string | null;
  viewingKind: "screen" | "camera" | null;
  peers: Record<string, VoicePeer>;
  speaking: Record<string, boolean>;
  selfSpeaking: boolean;
  stats: Record<string, VoicePeerStats>;
  paths: Record<string, string>;
  reconnecting: boolean;
  error: string | null;
}

export interface VoiceStoreState extends VoiceData {
  set(partial: Partial<VoiceData>): void;
}

export function initialVoiceData(): VoiceData {
  return {
    channelId: null,
    channelName: null,
    joining: false,
    muted: false,
    deafened: false,
    camera: false,
    sharing: false,
    viewing: null,
    viewingKind: null,
    peers: {},
    speaking: {},
    selfSpeaking: false,
    stats: {},
    paths: {},
    reconnecting: false,
    error: null,
  };
}

export const useVoiceStore = create<VoiceStoreState>()((set) => ({
  ...initialVoiceData(),
  set: (partial) => set(partial),
}));

export const isCallRoom = (channelId: string | null | undefined): boolean =>
  !!channelId && channelId.startsWith("call:");
