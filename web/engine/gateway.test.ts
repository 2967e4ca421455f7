import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { GatewayClient, type GatewayHandlers } from "./gateway";

class FakeSocket {
  static all: FakeSocket[] = [];
  static readonly OPEN = 1;
  readyState = 0;
  sent: { op: number; d?: unknown }[] = [];
  closedWith: number | undefined;
  onmessage: ((e: { data: string }) => void) | null = null;
  onclose: (() => void) | null = null;
  onopen: (() => void) | null = null;
  onerror: (() => void) | null = null;
  constructor(readonly url: string) {
    FakeSocket.all.push(this);
  }
  send(text: string) {
    this.sent.push(JSON.parse(text) as { op: number });
  }
  close(code?: number) {
    this.closedWith = code;
    this.readyState = 3;
  }
  // The server's side.
  open() {
    this.readyState = 1;
    this.onopen?.();
  }
  frame(f: unknown) {
    this.onmessage?.({ data: JSON.stringify(f) });
  }
  drop() {
    this.readyState = 3;
    this.onclose?.();
  }
}

const last = () => FakeSocket.all[FakeSocket.all.length - 1]!;

function connected(handlers: GatewayHandlers = {}) {
  const gw = new GatewayClient(handlers);
  gw.connect("ws://a/gateway", "tok");
  last().open();
  last().frame({ op: 10, d: { heartbeat_interval: 1000 } });
  return gw;
}

beforeEach(() => {
  vi.useFakeTimers();
  FakeSocket.all = [];
  vi.stubGlobal("WebSocket", FakeSocket);
});

afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
});

describe("GatewayClient", () => {
  it("hello: identifies with the token and the extra fields, then beats at the interval", () => {
    const gw = connected({ identifyExtra: () => ({ tovrin_token: "fam" }) });
    expect(last().sent[0]).toEqual({ op: 2, d: { token: "tok", tovrin_token: "fam" } });
    vi.advanceTimersByTime(2000);
    expect(last().sent.filter((f) => f.op === 1)).toHaveLength(2);
    gw.disconnect();
  });

  it("dispatches reach the handler; READY reports online", () => {
    const seen: [string, unknown][] = [];
    const status: string[] = [];
    const gw = connected({
      onDispatch: (t, d) => seen.push([t, d]),
      onStatus: (s) => status.push(s),
    });
    last().frame({ op: 0, t: "READY", d: { user: { id: "u1" } } });
    expect(seen).toEqual([["READY", { user: { id: "u1" } }]]);
    expect(status).toEqual(["connecting", "online"]);
    gw.disconnect();
  });

  it.each([4001, 4002])("fault %s asks for a token renewal and keeps the link", (code) => {
    const onTokenExpired = vi.fn();
    const gw = connected({ onTokenExpired });
    last().frame({ op: 40, d: { code } });
    expect(onTokenExpired).toHaveBeenCalledTimes(1);
    expect(last().closedWith).toBeUndefined();
    gw.disconnect();
  });

  it("fault 4005 closes for good and reports the revocation", () => {
    const onAuthRevoked = vi.fn();
    const resolveUrl = vi.fn(async () => "ws://b/gateway");
    connected({ onAuthRevoked, resolveUrl });
    const ws = last();
    ws.frame({ op: 40, d: { code: 4005 } });
    expect(onAuthRevoked).toHaveBeenCalledWith("Session revoked");
    expect(ws.closedWith).toBe(1000);
    ws.drop();
    window.dispatchEvent(new Event("online"));
    vi.advanceTimersByTime(60_000);
    expect(FakeSocket.all).toHaveLength(1);
    expect(resolveUrl).not.toHaveBeenCalled();
  });

  it("a lost link reconnects after a pause, through resolveUrl", async () => {
    const resolveUrl = vi.fn(async () => "ws://b/gateway");
    const gw = connected({ resolveUrl });
    expect(resolveUrl).not.toHaveBeenCalled();
    last().drop();
    await vi.advanceTimersByTimeAsync(999);
    expect(FakeSocket.all).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(resolveUrl).toHaveBeenCalledTimes(1);
    expect(last().url).toBe("ws://b/gateway");
    gw.disconnect();
  });

  it("a closed client wakes at once on the network coming back; an open one sends a probe beat", async () => {
    const gw = connected({ resolveUrl: async () => "ws://a/gateway" });
    window.dispatchEvent(new Event("focus"));
    expect(last().sent.at(-1)).toEqual({ op: 1, d: null });
    last().drop();
    window.dispatchEvent(new Event("tv-network-changed"));
    await vi.advanceTimersByTimeAsync(0);
    expect(FakeSocket.all).toHaveLength(2);
    gw.disconnect();
  });

  it("disconnect stops everything", () => {
    const gw = connected();
    const ws = last();
    gw.disconnect();
    vi.advanceTimersByTime(60_000);
    expect(ws.sent.filter((f) => f.op === 1)).toHaveLength(0);
    expect(FakeSocket.all).toHaveLength(1);
  });
});
