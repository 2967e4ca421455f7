// The device's settings (one store, persisted under "tovrin-settings"), with the repairs that
// run on every restore.
import { create } from "zustand";
import { persist } from "zustand/middleware";
import { validateOverlayCorner } from "../overlay/overlayCorners";
import {
  BUILTIN_API_SERVERS,
  DEFAULT_API_BASE,
  isBlockedServer,
  isLoopbackUrl,
  parseServerList,
} from "./serverList";
import { persistStorage } from "../platform/storage";

export const SETTINGS_STORAGE_KEY = "tovrin-settings";
export const DEFAULT_AGENT_DIR = "C:\\ostrel";

export type NotifyLevel = "all" | "mentions" | "none";

export interface GuildFolder {
  id: string;
  name: string;
  color: string;
  guildIds: string[];
  open: boolean;
}

export interface AppSettings {
  apiBase: string;
  servers: string[];
  clusterEpoch: number;
  desktopNotifications: boolean;
  mentionSound: boolean;
  messageVolume: number;
  callVolume: number;
  mediaVolume: number;
  turnUrls: string;
  turnUsername: string;
  turnCredential: string;
  audioInputId: string;
  audioOutputId: string;
  videoInputId: string;
  mirrorSelfPreview: boolean;
  inputGain: number;
  noiseSuppression: boolean;
  rnnoise: boolean;
  noiseGate: boolean;
  gestureMemes: boolean;
  voiceFx: string;
  echoCancellation: boolean;
  autoGainControl: boolean;
  pttEnabled: boolean;
  pttKey: string;
  pttGlobal: boolean;
  overlayEnabled: boolean;
  overlayHotkey: string;
  overlayCorner: string;
  tovrinAgentPath: string;
  guildNotify: Record<string, NotifyLevel>;
  channelNotify: Record<string, NotifyLevel>;
  dndUntil: number;
  soundsMuted: boolean;
  guildFolders: GuildFolder[];
  closeToTray: boolean;
  hideFromCapture: boolean;
  userVolumes: Record<string, number>;
  localMutes: Record<string, true>;
  // Written through setPartial only; readers supply the fallback.
  aiMode?: "local" | "server";
  tovrinAutostart?: boolean;
  botHost?: boolean;
  streamStartSound?: boolean;
  voiceSpeed?: number;
  pushDm?: boolean;
  pushMentions?: boolean;
  pushCalls?: boolean;
}

export interface SettingsActions {
  setApiBase(url: string): void;
  setServers(list: readonly string[]): void;
  setClusterEpoch(epoch: number): void;
  setDesktopNotifications(on: boolean): void;
  setMentionSound(on: boolean): void;
  setPartial(fields: Partial<AppSettings>): void;
  setUserVolume(userId: string, volume: number): void;
  setLocalMute(userId: string, muted: boolean): void;
}

export type SettingsState = AppSettings & SettingsActions;

export function defaultSettings(): AppSettings {
  return {
    apiBase: DEFAULT_API_BASE,
    servers: [],
    clusterEpoch: 0,
    desktopNotifications: true,
    mentionSound: true,
    messageVolume: 0.8,
    callVolume: 0.8,
    mediaVolume: 1,
    turnUrls: "",
    turnUsername: "",
    turnCredential: "",
    audioInputId: "",
    audioOutputId: "",
    videoInputId: "",
    mirrorSelfPreview: true,
    inputGain: 1,
    noiseSuppression: true,
    rnnoise: false,
    noiseGate: false,
    gestureMemes: false,
    voiceFx: "off",
    echoCancellation: true,
    autoGainControl: true,
    pttEnabled: false,
    pttKey: "Backquote",
    pttGlobal: false,
    overlayEnabled: true,
    overlayHotkey: "Shift+F10",
    overlayCorner: "top-left",
    tovrinAgentPath: DEFAULT_AGENT_DIR,
    guildNotify: {},
    channelNotify: {},
    dndUntil: 0,
    soundsMuted: false,
    guildFolders: [],
    closeToTray: true,
    hideFromCapture: false,
    userVolumes: {},
    localMutes: {},
  };
}

/**
 * The repairs applied to a stored settings object before it is laid over the defaults:
 * a loopback or blocked API base left over from development falls back to the built-in
 * default, blocked servers leave the user's list, an unknown overlay corner becomes the
 * first one. Fields this build does not know are kept.
 */
export function migrateStoredSettings(stored: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = { ...stored };
  if (typeof out.apiBase === "string") {
    const builtIn = parseServerList(BUILTIN_API_SERVERS).length > 0;
    if ((builtIn && isLoopbackUrl(out.apiBase)) || isBlockedServer(out.apiBase)) {
      out.apiBase = DEFAULT_API_BASE;
    }
  }
  if (Array.isArray(out.servers)) {
    out.servers = out.servers.filter((s) => typeof s !== "string" || !isBlockedServer(s));
  }
  if ("overlayCorner" in out) out.overlayCorner = validateOverlayCorner(out.overlayCorner);
  return out;
}

function dataFields(state: SettingsState): AppSettings {
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(state)) if (typeof v !== "function") out[k] = v;
  return out as unknown as AppSettings;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export const useSettingsStore = create<SettingsState>()(
  persist(
    (set) => ({
      ...defaultSettings(),
      setApiBase: (url) => set({ apiBase: url.replace(/\/$/, "") }),
      setServers: (list) => set({ servers: parseServerList(list.join(",")), clusterEpoch: 0 }),
      setClusterEpoch: (epoch) => set({ clusterEpoch: epoch }),
      setDesktopNotifications: (on) => set({ desktopNotifications: on }),
      setMentionSound: (on) => set({ mentionSound: on }),
      setPartial: (fields) => set(fields),
      setUserVolume: (userId, volume) =>
        set((s) => ({ userVolumes: { ...s.userVolumes, [userId]: clamp(volume, 0, 2) } })),
      setLocalMute: (userId, muted) =>
        set((s) => {
          if (muted) return { localMutes: { ...s.localMutes, [userId]: true } };
          if (!(userId in s.localMutes)) return s;
          const next = Object.fromEntries(
            Object.entries(s.localMutes).filter(([id]) => id !== userId),
          ) as Record<string, true>;
          return { localMutes: next };
        }),
    }),
    {
      name: SETTINGS_STORAGE_KEY,
      version: 0,
      storage: persistStorage<AppSettings>(),
      partialize: dataFields,
      merge: (persisted, current) => {
        if (persisted === null || typeof persisted !== "object") return current;
        const repaired = migrateStoredSettings(persisted as Record<string, unknown>);
        return { ...current, ...repaired } as SettingsState;
      },
    },
  ),
);
