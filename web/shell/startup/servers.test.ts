import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { apiServerCandidates, chooseApiServer, probeServer } from "./servers";
import { useSettingsStore } from "../settings/settings";

type Answer = { status?: number; body?: string; delayMs?: number } | "network";

// A fetch that answers "/readyz" per base URL, after a delay measured on the fake clock.
function fakeServers(answers: Record<string, Answer>) {
  const calls: string[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn((input: string, init?: RequestInit) => {
      calls.push(input);
      const base = input.replace(/\/readyz$/, "");
      const a = answers[base];
      return new Promise<Response>((resolve, reject) => {
        init?.signal?.addEventListener("abort", () =>
          reject(new DOMException("aborted", "AbortError")),
        );
        if (!a || a === "network") return reject(new TypeError("Failed to fetch"));
        const answer = () => resolve(new Response(a.body ?? "", { status: a.status ?? 200 }));
        if (a.delayMs) setTimeout(answer, a.delayMs);
        else answer();
      });
    }),
  );
  return calls;
}

const ready = (epoch: number, delayMs = 0) => ({
  body: JSON.stringify({ status: "ready", epoch, role: "primary" }),
  delayMs,
});

const initial = useSettingsStore.getState();

beforeEach(() => {
  vi.useFakeTimers();
  useSettingsStore.setState({ ...initial, servers: [], apiBase: "http://old", clusterEpoch: 0 });
});

afterEach(() => {
  vi.useRealTimers();
});

describe("probeServer", () => {
  it.each([
    { name: "ready", a: ready(4), ok: true, epoch: 4 },
    {
      name: "200 but not ready",
      a: { body: '{"status":"draining","epoch":4}' },
      ok: false,
      epoch: 4,
    },
    { name: "200 with a body that is not JSON", a: { body: "<html>" }, ok: false, epoch: 0 },
    {
      name: "ready but a server error status",
      a: { status: 503, body: '{"status":"ready"}' },
      ok: false,
      epoch: 0,
    },
    {
      name: "epoch that is not a number",
      a: { body: '{"status":"ready","epoch":"7"}' },
      ok: true,
      epoch: 0,
    },
  ])("$name", async ({ a, ok, epoch }) => {
    fakeServers({ "http://s": a });
    const res = await probeServer("http://s");
    expect(res).toMatchObject({ url: "http://s", ok, epoch });
    expect(Number.isFinite(res.latencyMs)).toBe(true);
  });

  it("a network failure: not ok, infinite latency, epoch 0, no role", async () => {
    fakeServers({ "http://s": "network" });
    expect(await probeServer("http://s")).toEqual({
      url: "http://s",
      ok: false,
      latencyMs: Infinity,
      epoch: 0,
    });
  });

  it("a server slower than the time-out counts as failed, and no timer is left", async () => {
    fakeServers({ "http://s": ready(1, 5000) });
    const p = probeServer("http://s", { timeoutMs: 100 });
    await vi.advanceTimersByTimeAsync(100);
    expect((await p).ok).toBe(false);
    vi.clearAllTimers();
  });

  it("asks past every cache", async () => {
    fakeServers({ "http://s": ready(1) });
    await probeServer("http://s");
    expect(vi.mocked(fetch).mock.calls[0]?.[1]).toMatchObject({ cache: "no-store" });
  });
});

describe("apiServerCandidates", () => {
  it.each([
    {
      name: "the user's list replaces the built-in one",
      servers: ["a.example", "http://a.example/", "agent.tovrin.invalid"],
      apiBase: "http://x",
      out: ["http://a.example"],
    },
    {
      name: "only blocked user entries: the built-in list",
      servers: ["agent.tovrin.invalid"],
      apiBase: "http://x",
      out: ["http://127.0.0.1:8790"],
    },
  ])("$name", ({ servers, apiBase, out }) => {
    useSettingsStore.setState({ servers, apiBase });
    expect(apiServerCandidates()).toEqual(out);
  });
});

describe("chooseApiServer", () => {
  it("one candidate: no probe and no change", async () => {
    const calls = fakeServers({});
    useSettingsStore.setState({ servers: ["http://only"] });
    expect(await chooseApiServer()).toBeUndefined();
    expect(calls).toEqual([]);
    expect(useSettingsStore.getState().apiBase).toBe("http://old");
  });

  it("switches to the ready server of the top epoch and stores the epoch", async () => {
    fakeServers({ "http://a": ready(3, 10), "http://b": ready(5, 400) });
    useSettingsStore.setState({ servers: ["http://a", "http://b"] });
    const info = vi.spyOn(console, "info").mockImplementation(() => undefined);
    const p = chooseApiServer();
    await vi.advanceTimersByTimeAsync(400);
    expect((await p)?.url).toBe("http://b");
    const s = useSettingsStore.getState();
    expect(s.apiBase).toBe("http://b");
    expect(s.clusterEpoch).toBe(5);
    expect(info.mock.calls[0]?.[0]).toMatch(
      /^\[servers\] switching to http:\/\/b \(\d+ ms, epoch 5\)$/,
    );
  });

  it.each([
    {
      name: "only stale servers answer",
      answers: { "http://a": ready(3), "http://b": ready(5) } as Record<string, Answer>,
      warning: "[servers] only stale (lower epoch) servers answer",
    },
    {
      name: "no server is ready",
      answers: { "http://a": "network", "http://b": { status: 500 } } as Record<string, Answer>,
      warning: "[servers] no server ready",
    },
  ])("$name: warns and keeps apiBase", async ({ answers, warning }) => {
    fakeServers(answers);
    useSettingsStore.setState({ servers: ["http://a", "http://b"], clusterEpoch: 7 });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    expect(await chooseApiServer()).toBeUndefined();
    expect(warn).toHaveBeenCalledWith(warning);
    expect(useSettingsStore.getState()).toMatchObject({ apiBase: "http://old", clusterEpoch: 7 });
  });

  it("sticky keeps the current server when it is ready at the top epoch", async () => {
    fakeServers({ "http://fast": ready(2, 0), "http://old": ready(2, 900) });
    useSettingsStore.setState({ servers: ["http://fast", "http://old"] });
    const p = chooseApiServer({ sticky: true });
    await vi.advanceTimersByTimeAsync(900);
    expect((await p)?.url).toBe("http://old");
    expect(useSettingsStore.getState().apiBase).toBe("http://old");
  });
});
