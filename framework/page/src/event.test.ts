import { afterEach, describe, expect, it } from "vitest";
import { emit, emitTo, listen, once, subscribe } from "./event";
import { flush, installFakeIpc, removeFakeIpc, type FakeIpc } from "./testing/fakeIpc";

afterEach(removeFakeIpc);

const EVENT_ID = 41;

// A host that attaches listeners at once, or only when the test says so.
function host(opts: { deferListen?: boolean } = {}) {
  return installFakeIpc((call) => {
    if (call.cmd === "plugin:event|listen")
      return opts.deferListen ? { later: true } : { ok: EVENT_ID };
    return { ok: null };
  });
}

function handlerId(ipc: FakeIpc): number {
  return ipc.lastCall("plugin:event|listen").args["handler"] as number;
}

function fire(ipc: FakeIpc, payload: unknown, event = "tv-overlay-state") {
  ipc.deliver([[3, handlerId(ipc), { event, id: EVENT_ID, payload }]]);
}

describe("listen", () => {
  it("attaches with event, target and handler id, and passes events on", async () => {
    const ipc = host();
    const seen: unknown[] = [];
    await listen("tv-overlay-state", (e) => seen.push(e.payload), { target: "overlay" });
    expect(ipc.lastCall("plugin:event|listen").args).toEqual({
      event: "tv-overlay-state",
      target: "overlay",
      handler: handlerId(ipc),
    });
    fire(ipc, { room: "a" });
    expect(seen).toEqual([{ room: "a" }]);
  });

  it("unlisten detaches at the host, drops the callback and is idempotent", async () => {
    const ipc = host();
    const seen: unknown[] = [];
    const unlisten = await listen("tv-overlay-state", (e) => seen.push(e.payload));
    const id = handlerId(ipc);
    unlisten();
    unlisten();
    await flush();
    expect(ipc.calls.filter((c) => c.cmd === "plugin:event|unlisten").map((c) => c.args)).toEqual([
      { event: "tv-overlay-state", eventId: EVENT_ID },
    ]);
    expect(ipc.hasCallback(id)).toBe(false);
    fire(ipc, 1);
    expect(seen).toEqual([]);
  });

  it("a refused listen rejects and leaves no callback behind", async () => {
    const ipc = installFakeIpc(() => ({ err: "Command plugin:event|listen not allowed by ACL" }));
    await expect(listen("x", () => undefined)).rejects.toBe(
      "Command plugin:event|listen not allowed by ACL",
    );
    expect(ipc.hasCallback(handlerId(ipc))).toBe(false);
  });
});

describe("subscribe: unlisten before the host attached the listener", () => {
  it.each([
    { name: "event in between is not handled", eventBeforeAttach: true },
    { name: "no event in between", eventBeforeAttach: false },
  ])("still detaches: $name", async ({ eventBeforeAttach }) => {
    const ipc = host({ deferListen: true });
    const seen: unknown[] = [];
    const sub = subscribe("tv-overlay-hello", (e) => seen.push(e.payload));
    await flush();
    const listenCall = ipc.lastCall("plugin:event|listen");
    const id = handlerId(ipc);

    sub.unlisten();
    if (eventBeforeAttach) fire(ipc, "early", "tv-overlay-hello");
    expect(ipc.calls.some((c) => c.cmd === "plugin:event|unlisten")).toBe(false);

    ipc.deliver([[1, listenCall.id, EVENT_ID]]);
    await sub.ready;
    await flush();
    expect(ipc.lastCall("plugin:event|unlisten").args).toEqual({
      event: "tv-overlay-hello",
      eventId: EVENT_ID,
    });
    expect(ipc.hasCallback(id)).toBe(false);
    expect(seen).toEqual([]);
  });
});

describe("once", () => {
  it("handles the first event only and detaches", async () => {
    const ipc = host();
    const seen: unknown[] = [];
    await once("deep-link://new-url", (e) => seen.push(e.payload));
    const id = handlerId(ipc);
    ipc.deliver([
      [3, id, { event: "deep-link://new-url", id: EVENT_ID, payload: ["a"] }],
      [3, id, { event: "deep-link://new-url", id: EVENT_ID, payload: ["b"] }],
    ]);
    await flush();
    expect(seen).toEqual([["a"]]);
    expect(ipc.lastCall("plugin:event|unlisten").args).toEqual({
      event: "deep-link://new-url",
      eventId: EVENT_ID,
    });
  });
});

describe("emit", () => {
  it.each([
    {
      name: "emit",
      run: () => emit("tv-overlay-hello", {}),
      cmd: "plugin:event|emit",
      args: { event: "tv-overlay-hello", payload: {} },
    },
    {
      name: "emitTo",
      run: () => emitTo("overlay", "tv-overlay-state", { n: 1 }),
      cmd: "plugin:event|emit_to",
      args: { target: "overlay", event: "tv-overlay-state", payload: { n: 1 } },
    },
  ])("$name", async ({ run, cmd, args }) => {
    const ipc = host();
    await run();
    expect(ipc.lastCall()).toMatchObject({ cmd, args });
  });
});
