// Windows that the page creates at run time (the host makes each with one web view).
import { invoke } from "./core";
import type { Event, EventCallback, UnlistenFn } from "./event";
import { Window } from "./window";

export interface WebviewWindowOptions {
  /** Page address inside the program's assets, e.g. "index.html#overlay". */
  url?: string;
  title?: string;
  /** Logical pixels. */
  width?: number;
  height?: number;
  x?: number;
  y?: number;
  transparent?: boolean;
  decorations?: boolean;
  alwaysOnTop?: boolean;
  skipTaskbar?: boolean;
  focus?: boolean;
  focusable?: boolean;
  visible?: boolean;
  resizable?: boolean;
  shadow?: boolean;
}

/** Raised on the instance itself once the host has made the window, or failed to. */
export const CREATED_EVENT = "wv://created";
export const ERROR_EVENT = "wv://error";
type LocalEvent = typeof CREATED_EVENT | typeof ERROR_EVENT;

const ATTACH = Symbol("attach");

function isLocal(event: string): event is LocalEvent {
  return event === CREATED_EVENT || event === ERROR_EVENT;
}

export class WebviewWindow extends Window {
  #local = new Map<LocalEvent, Set<EventCallback<unknown>>>();
  // Kept so that a handler attached after the host answered still learns the outcome.
  #outcome: { event: LocalEvent; payload: unknown } | undefined;

  /** Asks the host to create the window; watch CREATED_EVENT / ERROR_EVENT for the outcome. */
  constructor(label: string, options: WebviewWindowOptions | typeof ATTACH = {}) {
    super(label);
    if (options === ATTACH) return;
    const o = options;
    invoke("plugin:webview|create_webview_window", {
      options: {
        label,
        url: o.url,
        title: o.title,
        width: o.width,
        height: o.height,
        x: o.x,
        y: o.y,
        transparent: o.transparent,
        decorations: o.decorations,
        alwaysOnTop: o.alwaysOnTop,
        skipTaskbar: o.skipTaskbar,
        focus: o.focus,
        focusable: o.focusable,
        visible: o.visible,
        resizable: o.resizable,
        shadow: o.shadow,
      },
    }).then(
      () => this.#raise(CREATED_EVENT, null),
      (e: unknown) => this.#raise(ERROR_EVENT, e),
    );
  }

  /** An existing window, without asking the host for anything. */
  static attach(label: string): WebviewWindow {
    return new WebviewWindow(label, ATTACH);
  }

  static override async getByLabel(label: string): Promise<WebviewWindow | null> {
    const labels = await invoke<string[]>("plugin:window|get_all_windows");
    return labels.includes(label) ? WebviewWindow.attach(label) : null;
  }

  #raise(event: LocalEvent, payload: unknown): void {
    this.#outcome = { event, payload };
    const handlers = this.#local.get(event);
    if (!handlers) return;
    const e: Event<unknown> = { event, id: -1, payload };
    for (const h of [...handlers]) h(e);
  }

  #addLocal<T>(event: LocalEvent, handler: EventCallback<T>, once: boolean): UnlistenFn {
    if (this.#outcome?.event === event) {
      handler({ event, id: -1, payload: this.#outcome.payload as T });
      if (once) return () => undefined;
    }
    let set = this.#local.get(event);
    if (!set) this.#local.set(event, (set = new Set()));
    const entry: EventCallback<unknown> = (e) => {
      if (once) set.delete(entry);
      handler(e as Event<T>);
    };
    set.add(entry);
    return () => {
      set.delete(entry);
    };
  }

  override listen<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
    if (isLocal(event)) return Promise.resolve(this.#addLocal(event, handler, false));
    return super.listen(event, handler);
  }

  override once<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
    if (isLocal(event)) return Promise.resolve(this.#addLocal(event, handler, true));
    return super.once(event, handler);
  }
}

export async function getAllWebviewWindows(): Promise<WebviewWindow[]> {
  const labels = await invoke<string[]>("plugin:window|get_all_windows");
  return labels.map((l) => WebviewWindow.attach(l));
}
