// Windows of the program, addressed by label. Every command names its target window, so a
// page may act on another window where the permission table lets it.
import { currentWindowLabel, invoke } from "./core";
import { PhysicalPosition, PhysicalSize, type Position, type Size } from "./dpi";
import { listen, once, type EventCallback, type UnlistenFn } from "./event";

export interface Monitor {
  name: string | null;
  size: PhysicalSize;
  position: PhysicalPosition;
  scaleFactor: number;
}

interface RawMonitor {
  name: string | null;
  size: { width: number; height: number };
  position: { x: number; y: number };
  scaleFactor: number;
}

function toMonitor(m: RawMonitor | null): Monitor | null {
  if (!m) return null;
  return {
    name: m.name,
    size: new PhysicalSize(m.size.width, m.size.height),
    position: new PhysicalPosition(m.position.x, m.position.y),
    scaleFactor: m.scaleFactor,
  };
}

/** The label a page gets when it runs outside the desktop shell. */
const FALLBACK_LABEL = "main";

export class Window {
  constructor(public readonly label: string) {}

  static async getByLabel(label: string): Promise<Window | null> {
    const labels = await invoke<string[]>("plugin:window|get_all_windows");
    return labels.includes(label) ? new Window(label) : null;
  }

  static getCurrent(): Window {
    return getCurrentWindow();
  }

  static async getAll(): Promise<Window[]> {
    return getAllWindows();
  }

  protected cmd<T = void>(name: string, value?: unknown): Promise<T> {
    const args: Record<string, unknown> = { label: this.label };
    if (value !== undefined) args["value"] = value;
    return invoke<T>(`plugin:window|${name}`, args);
  }

  // acting
  minimize(): Promise<void> {
    return this.cmd("minimize");
  }
  unminimize(): Promise<void> {
    return this.cmd("unminimize");
  }
  maximize(): Promise<void> {
    return this.cmd("maximize");
  }
  unmaximize(): Promise<void> {
    return this.cmd("unmaximize");
  }
  toggleMaximize(): Promise<void> {
    return this.cmd("toggle_maximize");
  }
  show(): Promise<void> {
    return this.cmd("show");
  }
  hide(): Promise<void> {
    return this.cmd("hide");
  }
  close(): Promise<void> {
    return this.cmd("close");
  }
  center(): Promise<void> {
    return this.cmd("center");
  }
  setFocus(): Promise<void> {
    return this.cmd("set_focus");
  }
  setFocusable(focusable: boolean): Promise<void> {
    return this.cmd("set_focusable", focusable);
  }
  setResizable(resizable: boolean): Promise<void> {
    return this.cmd("set_resizable", resizable);
  }
  setSize(size: Size): Promise<void> {
    return this.cmd("set_size", size);
  }
  /** null removes the minimum. */
  setMinSize(size: Size | null): Promise<void> {
    return this.cmd("set_min_size", size);
  }
  setPosition(position: Position): Promise<void> {
    return this.cmd("set_position", position);
  }
  setAlwaysOnTop(alwaysOnTop: boolean): Promise<void> {
    return this.cmd("set_always_on_top", alwaysOnTop);
  }
  setIgnoreCursorEvents(ignore: boolean): Promise<void> {
    return this.cmd("set_ignore_cursor_events", ignore);
  }
  startDragging(): Promise<void> {
    return this.cmd("start_dragging");
  }

  // queries
  isVisible(): Promise<boolean> {
    return this.cmd("is_visible");
  }
  isMaximized(): Promise<boolean> {
    return this.cmd("is_maximized");
  }
  isMinimized(): Promise<boolean> {
    return this.cmd("is_minimized");
  }
  isFocused(): Promise<boolean> {
    return this.cmd("is_focused");
  }
  isAlwaysOnTop(): Promise<boolean> {
    return this.cmd("is_always_on_top");
  }
  async innerSize(): Promise<PhysicalSize> {
    const s = await this.cmd<{ width: number; height: number }>("inner_size");
    return new PhysicalSize(s.width, s.height);
  }
  async outerSize(): Promise<PhysicalSize> {
    const s = await this.cmd<{ width: number; height: number }>("outer_size");
    return new PhysicalSize(s.width, s.height);
  }
  async innerPosition(): Promise<PhysicalPosition> {
    const p = await this.cmd<{ x: number; y: number }>("inner_position");
    return new PhysicalPosition(p.x, p.y);
  }
  async outerPosition(): Promise<PhysicalPosition> {
    const p = await this.cmd<{ x: number; y: number }>("outer_position");
    return new PhysicalPosition(p.x, p.y);
  }
  scaleFactor(): Promise<number> {
    return this.cmd("scale_factor");
  }
  title(): Promise<string> {
    return this.cmd("title");
  }
  async currentMonitor(): Promise<Monitor | null> {
    return toMonitor(await this.cmd<RawMonitor | null>("current_monitor"));
  }
  async primaryMonitor(): Promise<Monitor | null> {
    return toMonitor(await this.cmd<RawMonitor | null>("primary_monitor"));
  }
  async monitorFromPoint(x: number, y: number): Promise<Monitor | null> {
    return toMonitor(await this.cmd<RawMonitor | null>("monitor_from_point", { x, y }));
  }
  async availableMonitors(): Promise<Monitor[]> {
    const list = await this.cmd<RawMonitor[]>("available_monitors");
    return list.map((m) => toMonitor(m) as Monitor);
  }
  async cursorPosition(): Promise<PhysicalPosition> {
    const p = await this.cmd<{ x: number; y: number }>("cursor_position");
    return new PhysicalPosition(p.x, p.y);
  }

  // events aimed at this window
  listen<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
    return listen(event, handler, { target: this.label });
  }
  once<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
    return once(event, handler, { target: this.label });
  }

  onResized(handler: (size: PhysicalSize) => void): Promise<UnlistenFn> {
    return this.listen<{ width: number; height: number }>("wv://resize", (e) =>
      handler(new PhysicalSize(e.payload.width, e.payload.height)),
    );
  }

  onMoved(handler: (position: PhysicalPosition) => void): Promise<UnlistenFn> {
    return this.listen<{ x: number; y: number }>("wv://move", (e) =>
      handler(new PhysicalPosition(e.payload.x, e.payload.y)),
    );
  }

  /** Both focus events; the returned function stops both. */
  async onFocusChanged(handler: (focused: boolean) => void): Promise<UnlistenFn> {
    const offFocus = await this.listen("wv://focus", () => handler(true));
    let offBlur: UnlistenFn;
    try {
      offBlur = await this.listen("wv://blur", () => handler(false));
    } catch (e) {
      offFocus();
      throw e;
    }
    return () => {
      offFocus();
      offBlur();
    };
  }
}

export function getCurrentWindow(): Window {
  return new Window(currentWindowLabel() ?? FALLBACK_LABEL);
}

export async function getAllWindows(): Promise<Window[]> {
  const labels = await invoke<string[]>("plugin:window|get_all_windows");
  return labels.map((l) => new Window(l));
}
