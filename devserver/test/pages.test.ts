// The REST paths the page calls besides the account and chat basics: pins, threads, activities,
// support posts and friend requests, answered from the store.
import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import { SEED } from "../src/seed.js";
import { startServer, type SignIn, type TestServer } from "./helpers.js";

let t: TestServer;
let demo: SignIn;
let friend: SignIn;
before(async () => {
  t = await startServer();
});
after(() => t.close());
beforeEach(async () => {
  await t.api("POST", "/__test/reset");
  demo = await t.signIn("demo");
  friend = await t.signIn("friend");
});

describe("channel pins and threads", () => {
  it("pins come newest first with the pinned message", async () => {
    const r = await t.api("GET", `/api/v1/channels/${SEED.channels.general}/pins`, { token: demo.access_token });
    assert.equal(r.status, 200);
    assert.equal(r.body.length, 1);
    assert.equal(r.body[0].message_id, "5001");
    assert.equal(r.body[0].message.content, "Всем привет! Это демо-сервер.");
    assert.match(r.body[0].pinned_at, /^\d{4}-\d\d-\d\dT/);
  });

  it("a deleted message takes its pin with it", async () => {
    const del = await t.api("DELETE", `/api/v1/channels/${SEED.channels.general}/messages/5001`, { token: demo.access_token });
    assert.equal(del.status, 204);
    const r = await t.api("GET", `/api/v1/channels/${SEED.channels.general}/pins`, { token: demo.access_token });
    assert.deepEqual(r.body, []);
  });

  it("threads of a channel, and none in another", async () => {
    const r = await t.api("GET", `/api/v1/channels/${SEED.channels.general}/threads`, { token: friend.access_token });
    assert.equal(r.status, 200);
    assert.deepEqual(
      r.body.map((x: { id: string; name: string; channel_id: string }) => [x.id, x.name, x.channel_id]),
      [[SEED.thread, "Сбор на турнир", SEED.channels.general]],
    );
    const other = await t.api("GET", `/api/v1/channels/${SEED.channels.games}/threads`, { token: friend.access_token });
    assert.deepEqual(other.body, []);
  });

  const refused: { name: string; path: string; token: () => string | null; status: number }[] = [
    { name: "pins without a token", path: `/api/v1/channels/${SEED.channels.general}/pins`, token: () => null, status: 401 },
    { name: "pins of a stranger guild", path: `/api/v1/channels/${SEED.publicGuilds[2]}1/pins`, token: () => demo.access_token, status: 403 },
    { name: "threads of a stranger guild", path: `/api/v1/channels/${SEED.publicGuilds[2]}1/threads`, token: () => demo.access_token, status: 403 },
    { name: "pins of an unknown channel", path: "/api/v1/channels/999999/pins", token: () => demo.access_token, status: 404 },
  ];
  for (const c of refused) {
    it(`refused: ${c.name}`, async () => {
      const r = await t.api("GET", c.path, { token: c.token() });
      assert.equal(r.status, c.status);
    });
  }
});

describe("activities", () => {
  it("a contact's game and status, never the caller's own or a stranger's", async () => {
    const r = await t.api("GET", "/api/v1/activities", { token: demo.access_token });
    assert.equal(r.status, 200);
    assert.equal(r.body[SEED.friend.id].game, "Counter-Strike 2");
    assert.ok(r.body[SEED.friend.id].started_at < Date.now());
    assert.equal(r.body[SEED.demo.id], undefined);
    const seen = await t.api("GET", "/api/v1/activities", { token: friend.access_token });
    assert.deepEqual(seen.body[SEED.demo.id], { game: null, started_at: null, status_emoji: "🎧", status_text: "Готов к пати" });
  });

  it("a stranger's activity stays hidden; a shared guild shows it", async () => {
    t.server.services.db.prepare("INSERT INTO activities (user_id, game) VALUES (?, ?)").run(SEED.host.id, "Rust");
    const demoSees = await t.api("GET", "/api/v1/activities", { token: demo.access_token });
    assert.equal(demoSees.body[SEED.host.id], undefined);
    const friendSees = await t.api("GET", "/api/v1/activities", { token: friend.access_token });
    assert.equal(friendSees.body[SEED.host.id]?.game, "Rust");
  });
});

describe("friend requests", () => {
  it("the pending request shows as incoming to its addressee and outgoing to its sender", async () => {
    const r = await t.api("GET", "/api/v1/friends", { token: demo.access_token });
    assert.deepEqual(r.body.incoming.map((f: { user: { id: string } }) => f.user.id), [SEED.host.id]);
    assert.deepEqual(r.body.friends.map((f: { user: { id: string } }) => f.user.id), [SEED.friend.id]);
    assert.deepEqual(r.body.outgoing, []);
  });
});

describe("support posts", () => {
  const stored = () =>
    t.server.services.db.prepare("SELECT user_id, kind, text, version, error_log FROM support_posts ORDER BY id").all();

  it("a bug report with its log and a support message are kept for the user", async () => {
    const bug = await t.api("POST", "/api/v1/support/bug-reports", {
      token: demo.access_token,
      body: { text: " Звук пропал ", version: "1.0.0", error_log: "line 1\nline 2" },
    });
    assert.equal(bug.status, 201);
    assert.equal(bug.body.kind, "bug_report");
    const msg = await t.api("POST", "/api/v1/support/messages", {
      token: demo.access_token,
      body: { text: "Как создать сервер?", version: "1.0.0", error_log: "ignored" },
    });
    assert.equal(msg.status, 201);
    assert.deepEqual(stored(), [
      { user_id: SEED.demo.id, kind: "bug_report", text: "Звук пропал", version: "1.0.0", error_log: "line 1\nline 2" },
      { user_id: SEED.demo.id, kind: "message", text: "Как создать сервер?", version: "1.0.0", error_log: null },
    ]);
  });

  const bad: { name: string; path: string; body?: unknown; raw?: string; token: boolean; status: number }[] = [
    { name: "no token", path: "/api/v1/support/messages", body: { text: "hi" }, token: false, status: 401 },
    { name: "no text", path: "/api/v1/support/messages", body: { version: "1" }, token: true, status: 422 },
    { name: "blank text", path: "/api/v1/support/bug-reports", body: { text: "   " }, token: true, status: 422 },
    { name: "text not a string", path: "/api/v1/support/bug-reports", body: { text: 42 }, token: true, status: 422 },
    { name: "text too long", path: "/api/v1/support/messages", body: { text: "x".repeat(10_001) }, token: true, status: 422 },
    { name: "body an array", path: "/api/v1/support/messages", body: ["text"], token: true, status: 422 },
    { name: "body not JSON", path: "/api/v1/support/messages", raw: "{text", token: true, status: 400 },
  ];
  for (const c of bad) {
    it(`refused: ${c.name}`, async () => {
      const r = await t.api("POST", c.path, {
        token: c.token ? demo.access_token : null,
        body: c.body,
        raw: c.raw,
        headers: c.raw ? { "Content-Type": "application/json" } : undefined,
      });
      assert.equal(r.status, c.status);
      assert.deepEqual(stored(), []);
    });
  }
});
