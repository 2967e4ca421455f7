// The page's side of the framework's IPC: everything else in page/ talks to the host
// only through `invoke` and `transformCallback` here.

export type JsonValue =
  null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };

/** What the host's injected script puts on `window.__WV_IPC__`. */
export interface IpcBridge {
  invoke(cmd: string, args?: unknown): Promise<unknown>;
  transformCallback(fn: (payload: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
  readonly metadata: IpcMetadata;
  deliver(items: unknown[]): void;
}

export interface IpcMetadata {
  currentWindow: { label: string };
  currentWebview: { label: string; windowLabel: string };
}

declare global {
  interface Window {
    __WV_IPC__?: IpcBridge;
  }
}

export const SHELL_UNAVAILABLE = "desktop shell not available";

export class ShellUnavailableError extends Error {
  readonly code = "SHELL_UNAVAILABLE" as const;
  constructor() {
    super(SHELL_UNAVAILABLE);
    this.name = "ShellUnavailableError";
  }
}

function bridge(): IpcBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__WV_IPC__;
}

function requireBridge(): IpcBridge {
  const ipc = bridge();
  if (!ipc) throw new ShellUnavailableError();
  return ipc;
}

/** True when the page runs inside the desktop shell. */
export function isShell(): boolean {
  return bridge() !== undefined;
}

export type InvokeArgs = Record<string, unknown>;

/**
 * Calls a host command. Resolves with its JSON answer; rejects with the host's error
 * text, or with a ShellUnavailableError outside the desktop shell. Never throws.
 */
export function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  try {
    return requireBridge().invoke(cmd, args) as Promise<T>;
  } catch (e) {
    return Promise.reject(e);
  }
}

// A throwing handler must not break the host's delivery batch: the items behind it
// (later channel messages, the call's own answer) would be lost. Report it and go on.
function reportCallbackError(e: unknown): void {
  if (typeof globalThis.reportError === "function") globalThis.reportError(e);
  else
    setTimeout(() => {
      throw e;
    }, 0);
}

/** Registers `fn` with the host's bridge; the id is what host messages address. */
export function transformCallback<T = unknown>(fn: (payload: T) => void, once = false): number {
  return requireBridge().transformCallback((payload) => {
    try {
      fn(payload as T);
    } catch (e) {
      reportCallbackError(e);
    }
  }, once);
}

export function unregisterCallback(id: number): void {
  bridge()?.unregisterCallback(id);
}

export function currentWindowLabel(): string | undefined {
  return bridge()?.metadata.currentWindow.label;
}

export function currentWebviewLabel(): string | undefined {
  return bridge()?.metadata.currentWebview.label;
}

export const CHANNEL_PREFIX = "__CHANNEL__:";

/**
 * A per-call stream from a host command. Messages arrive in the order the host sent them;
 * those that arrive before a handler is set are kept and handed over, in order, when one is.
 * Put a Channel at the top level of a command's arguments: that is where the host looks.
 */
export class Channel<T = unknown> {
  #id: number | undefined;
  #handler: ((message: T) => void) | undefined;
  #pending: T[] = [];

  constructor(onmessage?: (message: T) => void) {
    this.#handler = onmessage;
  }

  /** Registered with the bridge on first use, so that making a Channel never throws. */
  get id(): number {
    if (this.#id === undefined) this.#id = transformCallback<T>((m) => this.#receive(m));
    return this.#id;
  }

  get onmessage(): ((message: T) => void) | undefined {
    return this.#handler;
  }

  set onmessage(handler: ((message: T) => void) | undefined) {
    this.#handler = handler;
    if (!handler) return;
    while (this.#pending.length > 0 && this.#handler === handler) {
      const m = this.#pending.shift() as T;
      try {
        handler(m);
      } catch (e) {
        reportCallbackError(e);
      }
    }
  }

  #receive(message: T): void {
    if (this.#handler) this.#handler(message);
    else this.#pending.push(message);
  }

  /** Stops delivery to this channel. */
  close(): void {
    if (this.#id !== undefined) unregisterCallback(this.#id);
    this.#handler = undefined;
    this.#pending = [];
  }

  toJSON(): string {
    return `${CHANNEL_PREFIX}${this.id}`;
  }
}
