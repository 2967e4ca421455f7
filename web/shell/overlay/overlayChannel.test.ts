import { flush, installFakeIpc, removeFakeIpc, type Call } from "@framework/testing/fakeIpc";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import {
  emitOverlayEvent,
  listenOverlayEvent,
  OVERLAY_CHANNEL,
  resetOverlayChannelForTests,
} from "./overlayChannel";

beforeAll(async () => {
  await import("@framework/event");
});

const peers: BroadcastChannel[] = [];
function peer(): BroadcastChannel {
  const ch = new BroadcastChannel(OVERLAY_CHANNEL);
  peers.push(ch);
  return ch;
}

/** Waits for broadcast deliveries, which are tasks of their own. */
const settle = () => new Promise((r) => setTimeout(r, 20));

afterEach(() => {
  for (const ch of peers.splice(0)) ch.close();
  resetOverlayChannelForTests();
  removeFakeIpc();
});

describe("emitOverlayEvent", () => {
  it("in the desktop shell: a global event and a broadcast message", async () => {
    const ipc = installFakeIpc();
    const got: unknown[] = [];
    peer().onmessage = (e) => got.push(e.data);
    await emitOverlayEvent("tv-overlay-hello", {});
    await settle();
    expect(ipc.calls.map((c) => [c.cmd, c.args])).toEqual([
      ["plugin:event|emit", { event: "tv-overlay-hello", payload: {} }],
    ]);
    expect(got).toEqual([{ event: "tv-overlay-hello", payload: {} }]);
  });

  it("a failing emit still broadcasts", async () => {
    installFakeIpc(() => ({ err: "not allowed" }));
    const got: unknown[] = [];
    peer().onmessage = (e) => got.push(e.data);
    await expect(emitOverlayEvent("tv-overlay-state", { ts: 1 })).resolves.toBeUndefined();
    await settle();
    expect(got).toEqual([{ event: "tv-overlay-state", payload: { ts: 1 } }]);
  });

  it("without broadcast channels outside the shell nothing is sent and nothing fails", async () => {
    vi.stubGlobal("BroadcastChannel", undefined);
    await expect(emitOverlayEvent("tv-overlay-hello", {})).resolves.toBeUndefined();
    const handler = vi.fn();
    const off = listenOverlayEvent("tv-overlay-hello", handler);
    off();
    expect(handler).not.toHaveBeenCalled();
  });
});

describe("listenOverlayEvent", () => {
  it("passes the payloads of its own event from the broadcast channel only", async () => {
    const handler = vi.fn();
    const off = listenOverlayEvent("tv-overlay-state", handler);
    const p = peer();
    p.postMessage({ event: "tv-overlay-hello", payload: {} });
    p.postMessage({ event: "tv-overlay-state", payload: { ts: 2 } });
    p.postMessage("junk");
    await settle();
    expect(handler.mock.calls).toEqual([[{ ts: 2 }]]);
    off();
    p.postMessage({ event: "tv-overlay-state", payload: { ts: 3 } });
    await settle();
    expect(handler).toHaveBeenCalledTimes(1);
  });

  it("in the desktop shell also passes the framework's event", async () => {
    const ipc = installFakeIpc((c: Call) =>
      c.cmd === "plugin:event|listen" ? { ok: 41 } : undefined,
    );
    const handler = vi.fn();
    const off = listenOverlayEvent("tv-overlay-state", handler);
    await flush();
    const listen = ipc.lastCall("plugin:event|listen");
    const cb = listen.args["handler"] as number;
    ipc.deliver([[3, cb, { event: "tv-overlay-state", id: 41, payload: { ts: 5 } }]]);
    expect(handler.mock.calls).toEqual([[{ ts: 5 }]]);
    await flush();
    off();
    expect(ipc.lastCall("plugin:event|unlisten").args).toEqual({
      event: "tv-overlay-state",
      eventId: 41,
    });
  });

  it("unsubscribing before the host attached the listener detaches it as soon as it is", async () => {
    const ipc = installFakeIpc((c: Call) =>
      c.cmd === "plugin:event|listen" ? { later: true } : undefined,
    );
    const handler = vi.fn();
    const off = listenOverlayEvent("tv-overlay-hello", handler);
    await flush();
    const listen = ipc.lastCall("plugin:event|listen");
    off();
    expect(ipc.calls.some((c) => c.cmd === "plugin:event|unlisten")).toBe(false);

    // An event racing the answer is not handed on.
    const cb = listen.args["handler"] as number;
    ipc.deliver([[3, cb, { event: "tv-overlay-hello", id: 9, payload: {} }]]);
    ipc.deliver([[1, listen.id, 9]]);
    await flush();
    expect(ipc.lastCall("plugin:event|unlisten").args).toEqual({
      event: "tv-overlay-hello",
      eventId: 9,
    });
    expect(handler).not.toHaveBeenCalled();
  });

  it("a refused listen leaves the broadcast channel working", async () => {
    installFakeIpc((c: Call) =>
      c.cmd === "plugin:event|listen" ? { err: "not allowed" } : undefined,
    );
    const handler = vi.fn();
    const off = listenOverlayEvent("tv-overlay-state", handler);
    await flush();
    peer().postMessage({ event: "tv-overlay-state", payload: { ts: 7 } });
    await settle();
    expect(handler.mock.calls).toEqual([[{ ts: 7 }]]);
    off();
  });
});
