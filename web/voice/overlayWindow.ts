// The in-game overlay window: a small transparent window over other windows, games
// included, that lets every click through. The main window creates, places, shows and hides
// it; outside the desktop shell a browser pop-up stands in for it.
import type { WebviewWindow } from "@framework/webview";
import type { Monitor, Window as FrameworkWindow } from "@framework/window";
import { framework } from "@shell/platform/native";
import { validateOverlayCorner, type OverlayCorner } from "@shell/overlay/overlayCorners";
import { isDesktopShell } from "@shell/platform/platform";
import { useSettingsStore } from "@shell/settings/settings";
import { useVoiceStore } from "./voiceStore";

export const OVERLAY_LABEL = "overlay";
export const OVERLAY_URL = "index.html#overlay";
export const OVERLAY_TITLE = "Tovrin Vyre overlay";
export const OVERLAY_POPUP_NAME = "tv-overlay";
/** Logical pixels. */
export const OVERLAY_SIZE = { width: 216, height: 340 } as const;
const EDGE = 16;
const BOTTOM_EDGE = 64;

export interface MonitorArea {
  position: { x: number; y: number };
  size: { width: number; height: number };
  scaleFactor: number;
}

/** Where the overlay's top-left corner goes on a monitor, in physical pixels. */
export function overlayWindowPosition(
  corner: OverlayCorner,
  monitor: MonitorArea,
): { x: number; y: number } {
  const s = monitor.scaleFactor > 0 ? monitor.scaleFactor : 1;
  const { x: mx, y: my } = monitor.position;
  const { width: mw, height: mh } = monitor.size;
  const w = OVERLAY_SIZE.width * s;
  const h = OVERLAY_SIZE.height * s;
  let x = corner === "top-right" ? mx + mw - w - EDGE * s : mx + EDGE * s;
  let y =
    corner === "middle-left"
      ? my + (mh - h) / 2
      : corner === "bottom-left"
        ? my + mh - h - BOTTOM_EDGE * s
        : my + EDGE * s;
  x = Math.max(mx, Math.min(x, mx + mw - w));
  y = Math.max(my, Math.min(y, my + mh - h));
  return { x: Math.round(x), y: Math.round(y) };
}

// Told when the window has just been shown, so the feed can add its short hint.
const shownListeners = new Set<() => void>();
export function onOverlayShown(listener: () => void): () => void {
  shownListeners.add(listener);
  return () => shownListeners.delete(listener);
}
function announceShown(): void {
  for (const l of [...shownListeners]) l();
}

async function monitorForOverlay(main: FrameworkWindow): Promise<Monitor | null> {
  try {
    const p = await main.cursorPosition();
    const under = await main.monitorFromPoint(p.x, p.y);
    if (under) return under;
  } catch {
    // no pointer position: the primary monitor below
  }
  return (await main.primaryMonitor().catch(() => null)) ?? (await main.currentMonitor());
}

async function placeOverlay(overlay: FrameworkWindow): Promise<void> {
  const { getCurrentWindow } = await framework.window();
  const { PhysicalPosition } = await framework.dpi();
  const monitor = await monitorForOverlay(getCurrentWindow());
  if (!monitor) return;
  const corner = validateOverlayCorner(useSettingsStore.getState().overlayCorner);
  const { x, y } = overlayWindowPosition(corner, monitor);
  await overlay.setPosition(new PhysicalPosition(x, y));
}

// The host answers the creation through events on the instance itself.
function created(win: WebviewWindow, ok: string, failed: string): Promise<void> {
  return new Promise((resolve, reject) => {
    void win.once(ok, () => resolve());
    void win.once(failed, (e) => reject(e.payload));
  });
}

async function toggleDesktopOverlay(show: boolean | undefined): Promise<boolean> {
  const { WebviewWindow, CREATED_EVENT, ERROR_EVENT } = await framework.webview();
  let win = await WebviewWindow.getByLabel(OVERLAY_LABEL);
  const visible = win ? await win.isVisible() : false;
  const want = show ?? !visible;
  if (!want) {
    if (win && visible) await win.hide();
    return false;
  }
  if (!win) {
    win = new WebviewWindow(OVERLAY_LABEL, {
      url: OVERLAY_URL,
      title: OVERLAY_TITLE,
      width: OVERLAY_SIZE.width,
      height: OVERLAY_SIZE.height,
      transparent: true,
      decorations: false,
      alwaysOnTop: true,
      skipTaskbar: true,
      visible: false,
      focus: false,
      focusable: false,
      shadow: false,
      resizable: false,
    });
    await created(win, CREATED_EVENT, ERROR_EVENT);
  }
  // Clicks pass through to the game underneath.
  await win.setIgnoreCursorEvents(true);
  await placeOverlay(win);
  if (!visible) await win.show();
  announceShown();
  return true;
}

let popup: globalThis.Window | null = null;

function toggleBrowserPopup(show: boolean | undefined): boolean {
  const open = popup !== null && !popup.closed;
  const want = show ?? !open;
  if (!want) {
    if (open) popup?.close();
    popup = null;
    return false;
  }
  if (!open) {
    const url = new URL(OVERLAY_URL, window.location.href).href;
    popup = window.open(
      url,
      OVERLAY_POPUP_NAME,
      `popup=yes,width=${OVERLAY_SIZE.width},height=${OVERLAY_SIZE.height}`,
    );
    if (!popup) throw new Error("pop-up blocked");
  }
  announceShown();
  return true;
}

/** Shows (true), hides (false) or flips the overlay; answers whether it is now shown. */
export async function toggleOverlayWindow(show?: boolean): Promise<boolean> {
  try {
    return isDesktopShell() ? await toggleDesktopOverlay(show) : toggleBrowserPopup(show);
  } catch (e) {
    const text = e instanceof Error ? e.message : String(e);
    useVoiceStore.getState().set({ error: `Оверлей недоступен: ${text}` });
    return false;
  }
}

/** Tests only. */
export function resetOverlayWindowForTests(): void {
  popup = null;
  shownListeners.clear();
}
