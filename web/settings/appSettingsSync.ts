// Synchronises a few settings with the user's account, so they follow the user to other
// devices: GET answers {settings: {key: value}}, PUT takes {settings, device_id}, and a null
// value removes the key. The device id is made as soon as this module loads.
import { api } from "@shell/session/api";
import { defaultSettings, useSettingsStore, type AppSettings } from "@shell/settings/settings";
import { readStored, writeStored } from "@shell/platform/storage";

export const APP_SETTINGS_PATH = "/api/v1/users/me/app-settings";
export const SYNCED_FIELDS = [
  "mentionSound",
  "streamStartSound",
  "voiceSpeed",
  "guildNotify",
  "channelNotify",
  "guildFolders",
] as const satisfies readonly (keyof AppSettings)[];
export type SyncedField = (typeof SYNCED_FIELDS)[number];
const PUSH_DELAY_MS = 500;

export const syncKey = (field: SyncedField) => `s.${field}`;

function randomBase36(length: number): string {
  let out = "";
  while (out.length < length) out += Math.random().toString(36).slice(2);
  return out.slice(0, length);
}

function ensureDeviceId(): string {
  const stored = readStored("tv.deviceId");
  if (stored) return stored;
  const id = randomBase36(10);
  return writeStored("tv.deviceId", id) ? id : "dev";
}

export const syncDeviceId: string = ensureDeviceId();

const isEmpty = (v: unknown) => v === null || v === undefined || v === "";

/** Writes server values into the store; an empty value brings back the field's default. */
export function applyServerSettings(values: Record<string, unknown>): void {
  const defaults = defaultSettings() as Partial<AppSettings>;
  const patch: Record<string, unknown> = {};
  for (const field of SYNCED_FIELDS) {
    const key = syncKey(field);
    if (!(key in values)) continue;
    patch[field] = isEmpty(values[key]) ? defaults[field] : values[key];
  }
  if (Object.keys(patch).length > 0) {
    useSettingsStore.getState().setPartial(patch as Partial<AppSettings>);
  }
}

function valuesOf(answer: unknown): Record<string, unknown> {
  if (answer === null || typeof answer !== "object") return {};
  const inner = (answer as { settings?: unknown }).settings;
  return inner !== null && typeof inner === "object" && !Array.isArray(inner)
    ? (inner as Record<string, unknown>)
    : {};
}

let stop: (() => void) | null = null;

/** Starts the synchronisation for the signed-in user; returns its stop function. */
export function startAppSettingsSync(): () => void {
  stop?.();
  let applying = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const dirty = new Set<SyncedField>();

  api
    .get<unknown>(APP_SETTINGS_PATH)
    .then((answer) => {
      applying = true;
      try {
        applyServerSettings(valuesOf(answer));
      } finally {
        applying = false;
      }
    })
    .catch((e: unknown) => console.warn("app-settings load", e));

  const push = () => {
    timer = undefined;
    const state = useSettingsStore.getState();
    const values: Record<string, unknown> = {};
    for (const field of dirty) values[syncKey(field)] = state[field] ?? null;
    dirty.clear();
    api
      .put(APP_SETTINGS_PATH, { settings: values, device_id: syncDeviceId })
      .catch((e: unknown) => console.warn("app-settings save", e));
  };

  const unsubscribe = useSettingsStore.subscribe((now, before) => {
    if (applying) return;
    for (const field of SYNCED_FIELDS) if (now[field] !== before[field]) dirty.add(field);
    if (dirty.size > 0 && timer === undefined) timer = setTimeout(push, PUSH_DELAY_MS);
  });

  stop = () => {
    unsubscribe();
    clearTimeout(timer);
    stop = null;
  };
  return stop;
}
