import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import { answerChunks, cannedAnswer, quotaDay } from "../src/routes-ai.js";
import { startServer, type SignIn, type TestServer } from "./helpers.js";

let t: TestServer;
let s: SignIn;
before(async () => {
  t = await startServer({ aiDailyLimit: 3 });
});
after(() => t.close());
beforeEach(async () => {
  await t.api("POST", "/__test/reset");
  s = await t.signIn();
});

async function chat(body: unknown, opts: { accept?: string; token?: string | null } = {}) {
  const headers: Record<string, string> = { "Content-Type": "application/json", Accept: opts.accept ?? "text/event-stream" };
  const token = opts.token === undefined ? s.access_token : opts.token;
  if (token) headers.Authorization = `Bearer ${token}`;
  const r = await fetch(`${t.url}/api/v1/ai/chat`, { method: "POST", headers, body: JSON.stringify(body) });
  const text = await r.text();
  const events = text
    .split("\n")
    .filter((l) => l.startsWith("data:"))
    .map((l) => JSON.parse(l.slice(5)));
  return { status: r.status, type: r.headers.get("content-type") ?? "", text, events };
}

const ask = (q: string) => ({ messages: [{ role: "user", content: q }], context: "", stream: true });

describe("assistant status", () => {
  it("reports availability, the quota and the reset at midnight Moscow time", async () => {
    const r = await t.api("GET", "/api/v1/ai/status", { token: s.access_token });
    assert.equal(r.status, 200);
    assert.deepEqual(Object.keys(r.body).sort(), ["available", "limit", "max_history", "model", "remaining", "resets_at", "used"]);
    assert.equal(r.body.available, true);
    assert.equal(r.body.limit, 3);
    assert.equal(r.body.remaining, 3);
    assert.equal(r.body.max_history, 12);
    assert.equal(new Date(r.body.resets_at).getUTCHours(), 21);
    assert.equal((await t.api("GET", "/api/v1/ai/status")).status, 401);
  });

  const days: { now: string; day: string; resets: string }[] = [
    { now: "2025-03-01T20:59:59Z", day: "2025-03-01", resets: "2025-03-01T21:00:00.000Z" },
    { now: "2025-03-01T21:00:00Z", day: "2025-03-02", resets: "2025-03-02T21:00:00.000Z" },
    { now: "2025-12-31T22:00:00Z", day: "2026-01-01", resets: "2026-01-01T21:00:00.000Z" },
  ];
  for (const c of days) {
    it(`quota day at ${c.now}`, () => {
      assert.deepEqual(quotaDay(Date.parse(c.now)), { day: c.day, resetsAt: c.resets });
    });
  }
});

describe("streamed chat", () => {
  it("streams the canned answer in several delta events, then done with the remaining count", async () => {
    const r = await chat(ask("кого взять в пати на мид?"));
    assert.equal(r.status, 200);
    assert.match(r.type, /text\/event-stream/);
    const deltas = r.events.filter((e) => typeof e.delta === "string");
    assert.ok(deltas.length >= 3, `only ${deltas.length} chunks`);
    assert.equal(deltas.map((e) => e.delta).join(""), cannedAnswer("кого взять в пати на мид?"));
    const last = r.events[r.events.length - 1];
    assert.equal(last.done, true);
    assert.equal(last.remaining, 2);
  });

  it("the same question gives the same answer", async () => {
    const a = (await chat(ask("вопрос"))).events;
    const b = (await chat(ask("вопрос"))).events;
    assert.deepEqual(a, b.map((e) => (e.done ? { ...e, remaining: a[a.length - 1].remaining } : e)));
  });

  const modes: { mode: string; check: (ev: Record<string, unknown>[]) => void }[] = [
    {
      mode: "error_mid_stream",
      check: (ev) => {
        assert.ok(ev.some((e) => typeof e.delta === "string"));
        assert.equal(ev[ev.length - 1].error, true);
        assert.ok(!ev.some((e) => e.done));
      },
    },
    {
      mode: "no_done",
      check: (ev) => {
        assert.ok(ev.length > 0 && ev.every((e) => typeof e.delta === "string"));
      },
    },
  ];
  for (const c of modes) {
    it(`test mode ${c.mode}`, async () => {
      await t.api("POST", "/__test/ai", { body: { mode: c.mode } });
      c.check((await chat(ask("q"))).events);
    });
  }

  it("a reader that only sees JSON gets {reply, remaining}", async () => {
    const r = await chat({ messages: [{ role: "user", content: "q" }], stream: false }, { accept: "application/json" });
    assert.equal(r.status, 200);
    const body = JSON.parse(r.text);
    assert.equal(body.reply, cannedAnswer("q"));
    assert.equal(body.remaining, 2);
  });

  const failures: { name: string; prepare?: () => Promise<unknown>; body?: unknown; token?: null; status: number; code?: string }[] = [
    { name: "no token", token: null, status: 401 },
    { name: "last message from the assistant", body: { messages: [{ role: "assistant", content: "x" }] }, status: 422, code: "bad_request" },
    { name: "no messages", body: { messages: [] }, status: 422, code: "bad_request" },
    { name: "switched off", prepare: () => t.api("POST", "/__test/ai", { body: { available: false } }), status: 503, code: "ai_unavailable" },
    { name: "quota used up", prepare: () => t.api("POST", "/__test/ai", { body: { limit: 0 } }), status: 429, code: "daily_limit" },
  ];
  for (const c of failures) {
    it(`refused: ${c.name}`, async () => {
      await c.prepare?.();
      const r = await chat(c.body ?? ask("q"), { token: c.token });
      assert.equal(r.status, c.status);
      const body = JSON.parse(r.text);
      assert.equal(typeof body.detail, "string");
      if (c.code) assert.equal(body.code, c.code);
    });
  }

  it("the daily limit counts questions: the fourth of three is refused", async () => {
    for (let i = 0; i < 3; i++) assert.equal((await chat(ask(`q${i}`))).status, 200);
    const r = await chat(ask("q4"));
    assert.equal(r.status, 429);
    const st = await t.api("GET", "/api/v1/ai/status", { token: s.access_token });
    assert.equal(st.body.used, 3);
    assert.equal(st.body.remaining, 0);
  });
});

describe("answer chunks", () => {
  it("never split a character, and join back to the answer", () => {
    const text = "Привет 👋🏽 мир — ".repeat(5);
    const parts = answerChunks(text);
    assert.equal(parts.join(""), text);
    for (const p of parts) assert.ok(!/[\uD800-\uDBFF]$/.test(p));
  });
});
