// The page's own window buttons and the mini window, through the framework's window commands.
import { create } from "zustand";
import { framework } from "../platform/native";
import { isDesktopShell } from "../platform/platform";

export const useMiniModeStore = create<{ mini: boolean }>()(() => ({ mini: false }));

export interface SavedBounds {
  x: number;
  y: number;
  width: number;
  height: number;
  maximized: boolean;
}

export const MINI_SIZE = { width: 360, height: 560 } as const;
export const MINI_MIN_SIZE = { width: 320, height: 420 } as const;
export const NORMAL_MIN_SIZE = { width: 960, height: 600 } as const;
export const DEFAULT_BOUNDS: SavedBounds = {
  x: 80,
  y: 60,
  width: 1280,
  height: 800,
  maximized: false,
};

let savedBounds: SavedBounds | null = null;

/** The bounds kept when the mini window was entered (for tests and diagnostics). */
export function savedWindowBounds(): SavedBounds | null {
  return savedBounds;
}

async function current() {
  const [{ getCurrentWindow }, dpi] = await Promise.all([framework.window(), framework.dpi()]);
  return { w: getCurrentWindow(), dpi };
}

export async function minimizeWindow(): Promise<void> {
  if (!isDesktopShell()) return;
  await (await current()).w.minimize();
}

export async function toggleMaximizeWindow(): Promise<void> {
  if (!isDesktopShell()) return;
  await (await current()).w.toggleMaximize();
}

/** A close request: the host hides the window instead while close-to-tray is on. */
export async function closeWindow(): Promise<void> {
  if (!isDesktopShell()) return;
  await (await current()).w.close();
}

export async function enterMiniMode(): Promise<void> {
  if (useMiniModeStore.getState().mini) return;
  if (isDesktopShell()) {
    const { w, dpi } = await current();
    const scale = await w.scaleFactor();
    const maximized = await w.isMaximized();
    if (maximized) await w.unmaximize();
    const pos = (await w.outerPosition()).toLogical(scale);
    const size = (await w.innerSize()).toLogical(scale);
    savedBounds = { x: pos.x, y: pos.y, width: size.width, height: size.height, maximized };
    await w.setMinSize(new dpi.LogicalSize(MINI_MIN_SIZE.width, MINI_MIN_SIZE.height));
    await w.setSize(new dpi.LogicalSize(MINI_SIZE.width, MINI_SIZE.height));
    // The old window's top-right corner stays where it was.
    await w.setPosition(
      new dpi.LogicalPosition(
        Math.max(0, pos.x + size.width - MINI_SIZE.width),
        Math.max(0, pos.y),
      ),
    );
    await w.setAlwaysOnTop(true);
  }
  useMiniModeStore.setState({ mini: true });
}

export async function exitMiniMode(): Promise<void> {
  if (!useMiniModeStore.getState().mini) return;
  useMiniModeStore.setState({ mini: false });
  if (!isDesktopShell()) return;
  const { w, dpi } = await current();
  await w.setAlwaysOnTop(false);
  await w.setMinSize(new dpi.LogicalSize(NORMAL_MIN_SIZE.width, NORMAL_MIN_SIZE.height));
  const b = savedBounds ?? DEFAULT_BOUNDS;
  await w.setSize(
    new dpi.LogicalSize(
      Math.max(NORMAL_MIN_SIZE.width, b.width),
      Math.max(NORMAL_MIN_SIZE.height, b.height),
    ),
  );
  await w.setPosition(new dpi.LogicalPosition(b.x, b.y));
  if (b.maximized) await w.maximize();
  await w.setFocus();
}

export type WindowAction = "minimize" | "mini" | "toggleMaximize" | "close";

const ACTIONS: Record<WindowAction, () => Promise<void>> = {
  minimize: minimizeWindow,
  mini: enterMiniMode,
  toggleMaximize: toggleMaximizeWindow,
  close: closeWindow,
};

/** A window button's click: a failure is logged, never thrown. */
export function runWindowAction(action: WindowAction): Promise<void> {
  return ACTIONS[action]().catch((e: unknown) => console.warn("window control", action, e));
}
