import assert from "node:assert/strict";
import { after, afterEach, before, beforeEach, describe, it } from "node:test";
import { WebSocket } from "ws";
import { SEED } from "../src/seed.js";
import { GatewayLink, sleep, startServer, type TestServer } from "./helpers.js";

let t: TestServer;
const links: GatewayLink[] = [];
const open = async (headers?: Record<string, string>) => {
  const l = await GatewayLink.open(t.url, headers);
  links.push(l);
  return l;
};

before(async () => {
  t = await startServer({ heartbeatMs: 5000 });
});
after(() => t.close());
beforeEach(() => t.api("POST", "/__test/reset"));
afterEach(() => links.splice(0).forEach((l) => l.close()));

describe("handshake", () => {
  it("hello, heartbeat ack, identify, READY with the user, guilds with channels and DMs", async () => {
    const l = await open();
    const hello = await l.next();
    assert.deepEqual(hello, { op: 10, t: null, d: { heartbeat_interval: 5000 } });
    l.send({ op: 1, d: null });
    assert.equal((await l.next()).op, 11);
    const s = await t.signIn();
    l.send({ op: 2, d: { token: s.access_token, tovrin_token: s.tovrin_token } });
    const ready = await l.next();
    assert.equal(ready.op, 0);
    assert.equal(ready.t, "READY");
    assert.equal(ready.s, 1);
    assert.equal(ready.d.user.id, SEED.demo.id);
    assert.equal(ready.d.user.username, "demo");
    const lounge = ready.d.guilds.find((g: { id: string }) => g.id === SEED.guild);
    assert.ok(lounge, "seeded guild in READY");
    assert.ok(lounge.channels.some((c: { id: string; type: string }) => c.id === SEED.channels.general && c.type === "text"));
    assert.ok(ready.d.dms.some((d: { id: string; member_ids: string[] }) => d.id === SEED.dm && d.member_ids.includes(SEED.friend.id)));
    l.send({ op: 1, d: 1 });
    assert.equal((await l.next()).op, 11);
  });

  it("a browser Origin other than the program's is refused", async () => {
    await assert.rejects(GatewayLink.open(t.url, { Origin: "https://evil.example" }), /403/);
    const ok = await open({ Origin: "tovrin://localhost" });
    assert.equal((await ok.next()).op, 10);
  });

  it("another path is not the gateway", async () => {
    await assert.rejects(
      new Promise((resolve, reject) => {
        const ws = new WebSocket(t.url.replace("http", "ws") + "/gateway2");
        ws.once("open", resolve);
        ws.once("error", reject);
      }),
    );
  });
});

describe("fault frames", () => {
  const identifyCases: { name: string; token: () => Promise<string>; code: number }[] = [
    { name: "malformed token", token: async () => "not-a-token", code: 4002 },
    { name: "missing token", token: async () => "", code: 4002 },
    {
      name: "expired token",
      code: 4001,
      token: async () => {
        await t.api("POST", "/__test/access-ttl", { body: { seconds: 1 } });
        const s = await t.signIn();
        await sleep(2100);
        return s.access_token;
      },
    },
    {
      name: "revoked session",
      code: 4005,
      token: async () => {
        const s = await t.signIn();
        await t.api("POST", "/api/v1/auth/logout", { body: { refresh_token: s.refresh_token } });
        return s.access_token;
      },
    },
  ];
  for (const c of identifyCases) {
    it(`identify with ${c.name} → op 40 code ${c.code}, then the server closes`, async () => {
      const token = await c.token();
      const l = await open();
      const f = await l.identify(token);
      assert.equal(f.op, 40);
      assert.equal(f.d.code, c.code);
      assert.equal(typeof f.d.message, "string");
      await l.waitClosed();
    });
  }

  it("a dispatch-only op before identify is a 4002", async () => {
    const l = await open();
    await l.next((f) => f.op === 10);
    l.send({ op: 3, d: {} });
    assert.equal((await l.next()).d.code, 4002);
  });

  for (const code of [4001, 4002, 4005]) {
    it(`test control sends ${code} to every link of the user only`, async () => {
      const demo = await open();
      const demo2 = await open();
      const friend = await open();
      await demo.identify((await t.signIn("demo")).access_token);
      await demo2.identify((await t.signIn("demo")).access_token);
      await friend.identify((await t.signIn("friend")).access_token);
      const r = await t.api("POST", "/__test/gateway/fault", { body: { user: "demo", code } });
      assert.equal(r.body.sent, 2);
      for (const l of [demo, demo2]) {
        const f = await l.next((x) => x.op === 40);
        assert.equal(f.d.code, code);
      }
      friend.send({ op: 1, d: null });
      assert.equal((await friend.next((x) => x.op === 11 || x.op === 40)).op, 11);
    });
  }

  it("logout-all ends live links with 4005", async () => {
    const l = await open();
    const s = await t.signIn();
    await l.identify(s.access_token);
    await t.api("POST", "/api/v1/auth/logout-all", { token: s.access_token });
    const f = await l.next((x) => x.op === 40);
    assert.equal(f.d.code, 4005);
  });

  it("an identified link gets 4001 when its access token runs out", async () => {
    await t.api("POST", "/__test/access-ttl", { body: { seconds: 1 } });
    const l = await open();
    await l.identify((await t.signIn()).access_token);
    const f = await l.next((x) => x.op === 40, 4000);
    assert.equal(f.d.code, 4001);
  });
});

describe("events between accounts", () => {
  it("a message posted by friend reaches demo as MESSAGE_CREATE with the next sequence number", async () => {
    const demo = await open();
    const ready = await demo.identify((await t.signIn("demo")).access_token);
    const friend = await t.signIn("friend");
    const r = await t.api("POST", `/api/v1/channels/${SEED.channels.general}/messages`, {
      token: friend.access_token,
      body: { content: "привет из теста", nonce: "n1" },
    });
    assert.equal(r.status, 200, r.text);
    const ev = await demo.dispatch("MESSAGE_CREATE");
    assert.equal(ev.s, (ready.s ?? 0) + 1);
    assert.equal(ev.d.id, r.body.id);
    assert.equal(ev.d.content, "привет из теста");
    assert.equal(ev.d.author_id, SEED.friend.id);
    assert.equal(ev.d.channel_id, SEED.channels.general);
    assert.equal(ev.d.guild_id, SEED.guild);
  });

  it("test control pushes a DM from another account; only the two members hear it", async () => {
    const demo = await open();
    await demo.identify((await t.signIn("demo")).access_token);
    const stranger = (await t.api("POST", "/__test/users", { body: { email: "s@tovrin.test", username: "stranger", password: "password-123" } })).body;
    const outsider = await open();
    await outsider.identify((await t.signIn("stranger", "password-123")).access_token);
    const r = await t.api("POST", "/__test/gateway/message", { body: { from: "friend", to: "demo", content: "личное" } });
    assert.equal(r.status, 200, r.text);
    assert.equal(r.body.message.channel_id, SEED.dm);
    const ev = await demo.dispatch("MESSAGE_CREATE");
    assert.equal(ev.d.content, "личное");
    assert.equal(ev.d.guild_id, null);
    assert.ok(stranger.id);
    await sleep(100);
    assert.ok(!outsider.frames.some((f) => f.t === "MESSAGE_CREATE"));
  });

  it("push-preference changes reach the user's other links, not the one that made them", async () => {
    const s1 = await t.signIn();
    const s2 = await t.signIn();
    const other = await open();
    await other.identify(s2.access_token);
    const self = await open();
    await self.identify(s1.access_token);
    await t.api("PUT", "/api/v1/push/prefs", { token: s1.access_token, body: { sounds_muted: true } });
    await t.api("PUT", "/api/v1/push/prefs", { token: s1.access_token, body: { dnd_until: -1 } });
    assert.deepEqual((await other.dispatch("NOTIFY_PREFS")).d, { sounds_muted: true });
    assert.deepEqual((await other.dispatch("DND_UPDATE")).d, { dnd_until: -1 });
    await sleep(100);
    assert.ok(!self.frames.some((f) => f.t === "NOTIFY_PREFS" || f.t === "DND_UPDATE"));
  });
});
