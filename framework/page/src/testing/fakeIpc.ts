// A stand-in for the host's injected bridge, for tests: it keeps the contract of
// framework/README.md (reply kinds, the ordered delivery items) and lets a test play host.
import type { IpcBridge, IpcMetadata } from "../core";

export type Reply = { ok: unknown } | { err: string } | { later: true };

export interface Call {
  id: number;
  cmd: string;
  /** The arguments as the host receives them (after JSON, so channels are strings). */
  args: Record<string, unknown>;
}

export type HostHandler = (call: Call) => Reply | undefined;

export type DeliveryItem =
  | [0, number, unknown]
  | [1, number, unknown]
  | [2, number, string]
  | [3, number, { event: string; id: number; payload: unknown }];

export class FakeIpc implements IpcBridge {
  readonly calls: Call[] = [];
  readonly metadata: IpcMetadata;
  #callbacks = new Map<number, { fn: (payload: unknown) => void; once: boolean }>();
  #queued = new Map<number, { resolve: (v: unknown) => void; reject: (e: unknown) => void }>();
  #nextCallback = 1;
  #nextCall = 1;
  host: HostHandler;

  constructor(host: HostHandler = () => ({ ok: null }), label = "main") {
    this.host = host;
    this.metadata = {
      currentWindow: { label },
      currentWebview: { label, windowLabel: label },
    };
  }

  invoke(cmd: string, args: unknown = {}): Promise<unknown> {
    const id = this.#nextCall++;
    const call: Call = {
      id,
      cmd,
      args: JSON.parse(JSON.stringify(args)) as Record<string, unknown>,
    };
    this.calls.push(call);
    const reply = this.host(call) ?? { ok: null };
    if ("ok" in reply) return Promise.resolve(reply.ok);
    if ("err" in reply) return Promise.reject(reply.err);
    return new Promise((resolve, reject) => this.#queued.set(id, { resolve, reject }));
  }

  transformCallback(fn: (payload: unknown) => void, once = false): number {
    const id = this.#nextCallback++;
    this.#callbacks.set(id, { fn, once });
    return id;
  }

  unregisterCallback(id: number): void {
    this.#callbacks.delete(id);
  }

  hasCallback(id: number): boolean {
    return this.#callbacks.has(id);
  }

  /** As the host's delivery script runs it: items in order, none skipped. */
  deliver(items: unknown[]): void {
    for (const raw of items) {
      const [kind, id, value] = raw as DeliveryItem;
      if (kind === 0 || kind === 3) {
        const cb = this.#callbacks.get(id);
        if (!cb) continue;
        if (cb.once) this.#callbacks.delete(id);
        cb.fn(value);
      } else {
        const q = this.#queued.get(id);
        if (!q) continue;
        this.#queued.delete(id);
        if (kind === 1) q.resolve(value);
        else q.reject(value);
      }
    }
  }

  lastCall(cmd?: string): Call {
    const list = cmd ? this.calls.filter((c) => c.cmd === cmd) : this.calls;
    const c = list[list.length - 1];
    if (!c) throw new Error(`no call${cmd ? ` of ${cmd}` : ""}`);
    return c;
  }

  /** Channel id from a "__CHANNEL__:<id>" argument. */
  static channelId(value: unknown): number {
    const m = /^__CHANNEL__:(\d+)$/.exec(String(value));
    if (!m) throw new Error(`not a channel: ${String(value)}`);
    return Number(m[1]);
  }
}

/** Installs a FakeIpc on window for the current test; returns it. */
export function installFakeIpc(host?: HostHandler, label?: string): FakeIpc {
  const ipc = new FakeIpc(host, label);
  window.__WV_IPC__ = ipc;
  return ipc;
}

export function removeFakeIpc(): void {
  delete window.__WV_IPC__;
}

/** Lets pending promise callbacks run. */
export async function flush(): Promise<void> {
  for (let i = 0; i < 10; i++) await Promise.resolve();
}
