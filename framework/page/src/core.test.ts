import { afterEach, describe, expect, it, vi } from "vitest";
import { Channel, invoke, isShell, SHELL_UNAVAILABLE, ShellUnavailableError } from "./core";
import { FakeIpc, flush, installFakeIpc, removeFakeIpc } from "./testing/fakeIpc";

afterEach(removeFakeIpc);

describe("invoke", () => {
  it("passes command and arguments and resolves with the answer", async () => {
    const ipc = installFakeIpc(() => ({ ok: { n: 1 } }));
    await expect(invoke("wg_status", { agentDir: "/x" })).resolves.toEqual({ n: 1 });
    expect(ipc.lastCall()).toMatchObject({ cmd: "wg_status", args: { agentDir: "/x" } });
  });

  it("sends an empty object when a command has no arguments", async () => {
    const ipc = installFakeIpc();
    await invoke("set_tray_unread");
    expect(ipc.lastCall().args).toEqual({});
  });

  it.each([
    {
      name: "host error text",
      setup: () =>
        installFakeIpc(() => ({ err: "Command plugin:window|set_title not allowed by ACL" })),
      expected: "Command plugin:window|set_title not allowed by ACL",
    },
    {
      name: "queued rejection",
      setup: () => {
        const ipc = installFakeIpc(() => ({ later: true }));
        queueMicrotask(() => ipc.deliver([[2, 1, "boom"]]));
      },
      expected: "boom",
    },
    {
      name: "bridge that throws",
      setup: () => {
        const ipc = installFakeIpc();
        vi.spyOn(ipc, "invoke").mockImplementation(() => {
          throw new Error("bridge broke");
        });
      },
      expected: new Error("bridge broke"),
    },
  ])("rejects on $name", async ({ setup, expected }) => {
    setup();
    await expect(invoke("x")).rejects.toEqual(expected);
  });

  it("rejects clearly, never throws, outside the desktop shell", async () => {
    expect(isShell()).toBe(false);
    const p = invoke("anything");
    await expect(p).rejects.toBeInstanceOf(ShellUnavailableError);
    await expect(p).rejects.toMatchObject({
      code: "SHELL_UNAVAILABLE",
      message: SHELL_UNAVAILABLE,
    });
  });
});

describe("Channel", () => {
  it("serialises to its callback id", () => {
    const ipc = installFakeIpc();
    const ch = new Channel();
    expect(JSON.stringify({ onEvent: ch })).toBe(`{"onEvent":"__CHANNEL__:${ch.id}"}`);
    expect(ipc.hasCallback(ch.id)).toBe(true);
  });

  it("can be made outside the shell; only using it there fails", () => {
    const ch = new Channel(() => undefined);
    expect(() => ch.toJSON()).toThrow(SHELL_UNAVAILABLE);
  });

  function streamingCall(ipc: FakeIpc) {
    const seen: unknown[] = [];
    const ch = new Channel<string>((m) => seen.push(m));
    let settled = false;
    const p = invoke("tovrin_llm_stream", { onEvent: ch }).then((v) => {
      settled = true;
      seen.push(`answer:${String(v)}`);
    });
    const call = ipc.lastCall();
    return {
      seen,
      p,
      isSettled: () => settled,
      chId: FakeIpc.channelId(call.args["onEvent"]),
      callId: call.id,
    };
  }

  it("delivers messages in order and the queued answer after them", async () => {
    const ipc = installFakeIpc(() => ({ later: true }));
    const s = streamingCall(ipc);
    ipc.deliver([
      [0, s.chId, "a"],
      [0, s.chId, "b"],
    ]);
    await flush();
    expect(s.isSettled()).toBe(false);
    ipc.deliver([
      [0, s.chId, "c"],
      [1, s.callId, "done"],
    ]);
    await s.p;
    expect(s.seen).toEqual(["a", "b", "c", "answer:done"]);
  });

  it("keeps delivering after a handler throws", async () => {
    const reported = vi.fn();
    vi.stubGlobal("reportError", reported);
    const ipc = installFakeIpc(() => ({ later: true }));
    const seen: string[] = [];
    const ch = new Channel<string>((m) => {
      seen.push(m);
      if (m === "bad") throw new Error("handler broke");
    });
    const p = invoke("x", { onEvent: ch });
    const call = ipc.lastCall();
    ipc.deliver([
      [0, ch.id, "bad"],
      [0, ch.id, "next"],
      [1, call.id, 7],
    ]);
    await expect(p).resolves.toBe(7);
    expect(seen).toEqual(["bad", "next"]);
    expect(reported).toHaveBeenCalledWith(new Error("handler broke"));
  });

  it("holds messages that arrive before a handler and hands them over in order", () => {
    installFakeIpc();
    const ch = new Channel<number>();
    const ipc = window.__WV_IPC__ as FakeIpc;
    ipc.deliver([
      [0, ch.id, 1],
      [0, ch.id, 2],
    ]);
    const seen: number[] = [];
    ch.onmessage = (m) => seen.push(m);
    ipc.deliver([[0, ch.id, 3]]);
    expect(seen).toEqual([1, 2, 3]);
  });

  it("stops delivery once closed", () => {
    const ipc = installFakeIpc();
    const seen: number[] = [];
    const ch = new Channel<number>((m) => seen.push(m));
    const id = ch.id;
    ch.close();
    ipc.deliver([[0, id, 1]]);
    expect(seen).toEqual([]);
    expect(ipc.hasCallback(id)).toBe(false);
  });
});
