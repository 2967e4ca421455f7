// Keeps the installed program current through the framework's updater: periodic checks in
// the main window, one desktop notification per release, installation with progress and
// restart.
import type { Update } from "@framework/plugins/updater";
import { create } from "zustand";
import { translateText } from "../translator/i18n";
import { framework } from "../platform/native";
import { isDesktopShell } from "../platform/platform";
import { readStored, writeStored } from "../platform/storage";
import { updateNotificationBody } from "./updateNotes";

export type UpdatePhase = "idle" | "downloading" | "installing" | "error";

export interface UpdateState {
  available: { version: string; notes: string } | null;
  phase: UpdatePhase;
  progress: number;
  error: string | null;
  dismissed: boolean;
  /** "Позже": hides the card until a check reports another release. */
  dismiss: () => void;
}

export const useUpdateStore = create<UpdateState>()((set) => ({
  available: null,
  phase: "idle",
  progress: 0,
  error: null,
  dismissed: false,
  dismiss: () => set((s) => (s.dismissed ? s : { dismissed: true })),
}));

export const UPDATE_NOTIFIED_KEY = "tv-update-notified";
export const FIRST_CHECK_DELAY_MS = 4_000;
export const CHECK_INTERVAL_MS = 1_800_000;
export const FOCUS_CHECK_GAP_MS = 600_000;

// The updater's handle for the release of the last successful check.
let pending: Update | null = null;
let started = false;
let stopChecks: (() => void) | undefined;

function errorText(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

export async function isMainWindow(): Promise<boolean> {
  if (!isDesktopShell()) return false;
  try {
    const { currentWindowLabel } = await framework.core();
    return currentWindowLabel() === "main";
  } catch {
    return false;
  }
}

export async function checkForUpdate(): Promise<boolean> {
  if (!isDesktopShell()) return false;
  try {
    const { check } = await framework.updater();
    const update = await check();
    if (!update) return false;
    pending = update;
    const notes = update.body ?? "";
    useUpdateStore.setState((s) => ({
      available: { version: update.version, notes },
      // The same release found again keeps a "Позже" in force; a newer one shows again.
      dismissed: s.available?.version === update.version ? s.dismissed : false,
    }));
    void notifyUpdateAvailable(update.version, notes);
    return true;
  } catch (e) {
    console.warn("update check", e);
    return false;
  }
}

export async function notifyUpdateAvailable(version: string, notes: string): Promise<void> {
  try {
    if (readStored(UPDATE_NOTIFIED_KEY) === version) return;
    // Recorded first: whatever fails below, this release counts as announced.
    writeStored(UPDATE_NOTIFIED_KEY, version);
    const body = updateNotificationBody(notes);
    const n = await framework.notification();
    let granted = await n.isPermissionGranted();
    if (!granted) granted = (await n.requestPermission()) === "granted";
    if (!granted) return;
    await n.sendNotification({
      title: translateText(`Tovrin Vyre: доступна новая версия ${version}`),
      body: translateText(body),
    });
  } catch {
    // a notification is a courtesy: the card still shows the release
  }
}

export async function installUpdate(): Promise<void> {
  const update = pending;
  if (!update) return;
  const set = useUpdateStore.setState;
  set({ phase: "downloading", progress: 0, error: null });
  let total = 0;
  let received = 0;
  try {
    await update.downloadAndInstall((e) => {
      switch (e.event) {
        case "Started":
          total = e.data.contentLength ?? 0;
          break;
        case "Progress":
          received += e.data.chunkLength ?? 0;
          if (total > 0) set({ progress: Math.min(1, received / total) });
          break;
        case "Finished":
          set({ phase: "installing", progress: 1 });
          break;
      }
    });
    const { relaunch } = await framework.process();
    await relaunch();
  } catch (e) {
    set({ phase: "error", error: errorText(e) });
  }
}

export function startUpdateChecks(): void {
  if (started || !isDesktopShell()) return;
  started = true;
  void (async () => {
    // The overlay window never checks.
    if (!(await isMainWindow())) return;
    let lastCheck = 0;
    const request = (gap: number) => {
      const now = Date.now();
      if (now - lastCheck < gap) return;
      lastCheck = now;
      void checkForUpdate();
    };
    const onFocus = () => request(FOCUS_CHECK_GAP_MS);
    const first = setTimeout(() => request(0), FIRST_CHECK_DELAY_MS);
    const every = setInterval(() => request(0), CHECK_INTERVAL_MS);
    window.addEventListener("focus", onFocus);
    stopChecks = () => {
      clearTimeout(first);
      clearInterval(every);
      window.removeEventListener("focus", onFocus);
    };
  })();
}

/** Tests only: stops the checks and forgets the pending release. */
export function resetUpdateModuleForTests(): void {
  stopChecks?.();
  stopChecks = undefined;
  pending = null;
  started = false;
}
