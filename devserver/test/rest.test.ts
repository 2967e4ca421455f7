import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import { SEED } from "../src/seed.js";
import { startServer, type SignIn, type TestServer } from "./helpers.js";

let t: TestServer;
let demo: SignIn;
let friend: SignIn;
before(async () => {
  t = await startServer({ epoch: 7, role: "replica" });
});
after(() => t.close());
beforeEach(async () => {
  await t.api("POST", "/__test/reset");
  demo = await t.signIn("demo");
  friend = await t.signIn("friend");
});

describe("readyz", () => {
  it("answers status, epoch and role from the configuration, uncached", async () => {
    const r = await t.api("GET", "/readyz");
    assert.equal(r.status, 200);
    assert.deepEqual(r.body, { status: "ready", epoch: 7, role: "replica" });
    assert.equal(r.headers.get("cache-control"), "no-store");
  });

  const controls: { name: string; set: Record<string, unknown>; status: number; body: unknown }[] = [
    { name: "not ready", set: { ready: false }, status: 200, body: { status: "starting", epoch: 7, role: "replica" } },
    { name: "error status", set: { http_status: 503 }, status: 503, body: { status: "ready", epoch: 7, role: "replica" } },
    { name: "other epoch", set: { epoch: 3 }, status: 200, body: { status: "ready", epoch: 3, role: "replica" } },
    { name: "body not JSON", set: { body: "invalid" }, status: 200, body: "not json" },
  ];
  for (const c of controls) {
    it(`test control: ${c.name}`, async () => {
      await t.api("POST", "/__test/readyz", { body: c.set });
      const r = await t.api("GET", "/readyz");
      assert.equal(r.status, c.status);
      assert.deepEqual(r.body, c.body);
    });
  }

  it("test control: slow answer", async () => {
    await t.api("POST", "/__test/readyz", { body: { delay_ms: 300 } });
    const start = Date.now();
    await t.api("GET", "/readyz");
    assert.ok(Date.now() - start >= 280);
  });
});

describe("error shapes", () => {
  const cases: { name: string; method: string; path: string; status: number; detail: string; auth?: boolean }[] = [
    { name: "unknown path", method: "GET", path: "/api/v1/nothing-here", status: 404, detail: "Not Found", auth: true },
    { name: "wrong method", method: "DELETE", path: "/api/v1/users/me", status: 405, detail: "Method Not Allowed", auth: true },
    { name: "unknown user", method: "GET", path: "/api/v1/users/424242", status: 404, detail: "Пользователь не найден", auth: true },
    { name: "no token", method: "GET", path: "/api/v1/guilds", status: 401, detail: "Not authenticated" },
    { name: "channel of a stranger guild", method: "GET", path: `/api/v1/channels/${SEED.publicGuilds[2]}1/messages`, status: 403, detail: "Нет доступа к этому каналу", auth: true },
  ];
  for (const c of cases) {
    it(c.name, async () => {
      const r = await t.api(c.method, c.path, { token: c.auth ? demo.access_token : null });
      assert.equal(r.status, c.status);
      assert.deepEqual(r.body, { detail: c.detail });
    });
  }

  it("a body that is not JSON is a 400 with detail", async () => {
    const r = await t.api("POST", "/api/v1/auth/tovrin", { raw: "{oops", headers: { "Content-Type": "application/json" } });
    assert.equal(r.status, 400);
    assert.equal(r.body.detail, "Invalid JSON body");
  });
});

describe("injected failures", () => {
  it("fail a path a given number of times, then it works again, and requests are logged", async () => {
    await t.api("POST", "/__test/fail", { body: { path: "/api/v1/users/me", status: 502, count: 2 } });
    const a = await t.api("GET", "/api/v1/users/me", { token: demo.access_token });
    assert.equal(a.status, 502);
    assert.deepEqual(a.body, { detail: "Injected failure" });
    assert.equal((await t.api("GET", "/api/v1/users/me", { token: demo.access_token })).status, 502);
    assert.equal((await t.api("GET", "/api/v1/users/me", { token: demo.access_token })).status, 200);
    const log = (await t.api("GET", "/__test/requests?path=/api/v1/users/me")).body.requests;
    assert.deepEqual(log.map((r: { status: number }) => r.status), [502, 502, 200]);
    assert.ok(log.every((r: { authorized: boolean }) => r.authorized));
  });

  it("a prefix rule with a method and a custom body", async () => {
    await t.api("POST", "/__test/fail", { body: { path: "/api/v1/guilds*", method: "POST", status: 500, body: { code: "x" } } });
    assert.equal((await t.api("GET", "/api/v1/guilds", { token: demo.access_token })).status, 200);
    const r = await t.api("POST", `/api/v1/guilds/${SEED.guild}/invites`, { token: demo.access_token, body: {} });
    assert.equal(r.status, 500);
    assert.deepEqual(r.body, { code: "x" });
    await t.api("POST", "/__test/fail/clear");
    assert.equal((await t.api("POST", `/api/v1/guilds/${SEED.guild}/invites`, { token: demo.access_token, body: {} })).status, 200);
  });
});

describe("users and settings", () => {
  it("users/me is the own record with e-mail; another user's has none", async () => {
    const me = (await t.api("GET", "/api/v1/users/me", { token: demo.access_token })).body;
    assert.equal(me.id, SEED.demo.id);
    assert.equal(me.display_name, "Демо");
    assert.equal(me.email, "demo@tovrin.test");
    const other = (await t.api("GET", `/api/v1/users/${SEED.friend.id}`, { token: demo.access_token })).body;
    assert.equal(other.username, "friend");
    assert.equal(other.email, undefined);
  });

  it("app-settings: put merges, null deletes, other users are apart", async () => {
    const empty = await t.api("GET", "/api/v1/users/me/app-settings", { token: demo.access_token });
    assert.deepEqual(empty.body, { settings: {}, updated_at: null });
    await t.api("PUT", "/api/v1/users/me/app-settings", {
      token: demo.access_token,
      body: { settings: { "s.mentionSound": true, "s.guildFolders": [{ id: "abc", guildIds: ["1"] }] }, device_id: "dev1" },
    });
    const one = await t.api("PUT", "/api/v1/users/me/app-settings", {
      token: demo.access_token,
      body: { key: "s.voiceSpeed", value: 1.5, device_id: "dev1" },
    });
    assert.deepEqual(one.body.settings, { "s.guildFolders": [{ id: "abc", guildIds: ["1"] }], "s.mentionSound": true, "s.voiceSpeed": 1.5 });
    await t.api("PUT", "/api/v1/users/me/app-settings", { token: demo.access_token, body: { settings: { "s.mentionSound": null } } });
    const got = await t.api("GET", "/api/v1/users/me/app-settings", { token: demo.access_token });
    assert.deepEqual(Object.keys(got.body.settings), ["s.guildFolders", "s.voiceSpeed"]);
    assert.ok(got.body.updated_at);
    assert.deepEqual((await t.api("GET", "/api/v1/users/me/app-settings", { token: friend.access_token })).body.settings, {});
  });

  const badSettings: { name: string; body: unknown; status: number }[] = [
    { name: "key with a blank", body: { settings: { "bad key": 1 } }, status: 422 },
    { name: "settings not an object", body: { settings: [1] }, status: 422 },
    { name: "value too large", body: { key: "s.big", value: "x".repeat(70_000) }, status: 413 },
  ];
  for (const c of badSettings) {
    it(`app-settings refused: ${c.name}`, async () => {
      const r = await t.api("PUT", "/api/v1/users/me/app-settings", { token: demo.access_token, body: c.body });
      assert.equal(r.status, c.status);
      assert.equal(typeof r.body.detail, "string");
    });
  }

  const prefs: { name: string; body: unknown; status: number; after?: unknown }[] = [
    { name: "mute sounds", body: { sounds_muted: true }, status: 200, after: { dnd_until: null, sounds_muted: true } },
    { name: "do not disturb until", body: { dnd_until: 1900000000 }, status: 200, after: { dnd_until: 1900000000, sounds_muted: false } },
    { name: "do not disturb forever", body: { dnd_until: -1 }, status: 200, after: { dnd_until: -1, sounds_muted: false } },
    { name: "dnd not an integer", body: { dnd_until: 1.5 }, status: 422 },
    { name: "muted not a boolean", body: { sounds_muted: "yes" }, status: 422 },
    { name: "nothing given", body: {}, status: 422 },
  ];
  for (const c of prefs) {
    it(`push prefs: ${c.name}`, async () => {
      assert.deepEqual((await t.api("GET", "/api/v1/push/prefs", { token: demo.access_token })).body, { dnd_until: null, sounds_muted: false });
      const r = await t.api("PUT", "/api/v1/push/prefs", { token: demo.access_token, body: c.body });
      assert.equal(r.status, c.status);
      if (c.after) assert.deepEqual((await t.api("GET", "/api/v1/push/prefs", { token: demo.access_token })).body, c.after);
    });
  }
});

describe("guilds, discovery and invites", () => {
  it("discovery lists public guilds with the expected fields, marks joined, filters and limits", async () => {
    const all = (await t.api("GET", "/api/v1/guilds/discover?q=&limit=30", { token: demo.access_token })).body;
    assert.ok(all.length >= 6);
    for (const g of all) {
      assert.deepEqual(Object.keys(g).sort(), ["discovery_description", "discovery_tags", "icon_url", "id", "joined", "member_count", "name"]);
    }
    assert.equal(all.find((g: { id: string }) => g.id === SEED.guild).joined, true);
    assert.equal(all.find((g: { id: string }) => g.id === SEED.publicGuilds[0]).joined, false);
    const byTag = (await t.api("GET", `/api/v1/guilds/discover?q=${encodeURIComponent("кс")}`, { token: demo.access_token })).body;
    assert.deepEqual(byTag.map((g: { id: string }) => g.id), [SEED.publicGuilds[0]]);
    assert.equal((await t.api("GET", "/api/v1/guilds/discover?limit=2", { token: demo.access_token })).body.length, 2);
  });

  it("join-public adds the guild to the user's list once; a private guild cannot be joined that way", async () => {
    const id = SEED.publicGuilds[1];
    const r = await t.api("POST", `/api/v1/guilds/${id}/join-public`, { token: demo.access_token, body: {} });
    assert.equal(r.status, 200, r.text);
    assert.ok(r.body.channels.length > 0);
    await t.api("POST", `/api/v1/guilds/${id}/join-public`, { token: demo.access_token, body: {} });
    const mine = (await t.api("GET", "/api/v1/guilds", { token: demo.access_token })).body;
    assert.equal(mine.filter((g: { id: string }) => g.id === id).length, 1);
    const own = (await t.api("POST", "/api/v1/guilds", { token: friend.access_token, body: { name: "Закрытый" } })).body;
    assert.equal((await t.api("POST", `/api/v1/guilds/${own.id}/join-public`, { token: demo.access_token, body: {} })).status, 404);
  });

  it("an invite with max_uses 1 brings one member in, then is used up", async () => {
    const own = (await t.api("POST", "/api/v1/guilds", { token: friend.access_token, body: { name: "Клан" } })).body;
    const inv = await t.api("POST", `/api/v1/guilds/${own.id}/invites`, {
      token: friend.access_token,
      body: { expires_in_seconds: 604800, max_uses: 1 },
    });
    assert.equal(inv.status, 200, inv.text);
    assert.match(inv.body.code, /^[A-Z0-9]{8}$/);
    assert.equal(inv.body.url, `${t.url}/invite/${inv.body.code}`);
    const peek = await t.api("GET", `/api/v1/invites/${inv.body.code.toLowerCase()}`, { token: demo.access_token });
    assert.equal(peek.body.guild.name, "Клан");
    const acc = await t.api("POST", `/api/v1/invites/${inv.body.code}/accept`, { token: demo.access_token, body: {} });
    assert.equal(acc.status, 200, acc.text);
    assert.equal(acc.body.guild.id, own.id);
    const third = (await t.api("POST", "/__test/users", { body: { email: "3@tovrin.test", username: "third", password: "password-3" } })).body;
    assert.ok(third.id);
    const s3 = await t.signIn("third", "password-3");
    assert.equal((await t.api("POST", `/api/v1/invites/${inv.body.code}/accept`, { token: s3.access_token, body: {} })).status, 404);
  });

  it("an invite of a guild the user is not in cannot be made", async () => {
    const r = await t.api("POST", `/api/v1/guilds/${SEED.publicGuilds[2]}/invites`, { token: demo.access_token, body: {} });
    assert.equal(r.status, 403);
  });
});

describe("DMs and messages", () => {
  it("opening a DM is idempotent and both sides see it", async () => {
    const third = (await t.api("POST", "/__test/users", { body: { email: "t@tovrin.test", username: "third", password: "password-3" } })).body;
    const a = await t.api("POST", `/api/v1/dms/channels?other_user_id=${encodeURIComponent(third.id)}`, { token: demo.access_token, body: {} });
    assert.equal(a.status, 200, a.text);
    assert.deepEqual([...a.body.member_ids].sort(), [SEED.demo.id, third.id].sort());
    const b = await t.api("POST", `/api/v1/dms/channels?other_user_id=${third.id}`, { token: demo.access_token, body: {} });
    assert.equal(b.body.id, a.body.id);
    const s3 = await t.signIn("third", "password-3");
    const theirs = (await t.api("GET", "/api/v1/dms/channels", { token: s3.access_token })).body;
    assert.deepEqual(theirs.map((d: { id: string }) => d.id), [a.body.id]);
    assert.equal(theirs[0].name, "Демо");
  });

  const dmRefusals: { name: string; query: string; status: number }[] = [
    { name: "with oneself", query: `?other_user_id=${SEED.demo.id}`, status: 400 },
    { name: "unknown user", query: "?other_user_id=999999", status: 404 },
    { name: "no user", query: "", status: 422 },
  ];
  for (const c of dmRefusals) {
    it(`DM refused: ${c.name}`, async () => {
      assert.equal((await t.api("POST", `/api/v1/dms/channels${c.query}`, { token: demo.access_token, body: {} })).status, c.status);
    });
  }

  it("messages come back in order, pages with before, and the DM list shows the newest preview", async () => {
    const ids: string[] = [];
    for (const text of ["один", "два", "три"]) {
      const r = await t.api("POST", `/api/v1/channels/${SEED.dm}/messages`, { token: demo.access_token, body: { content: text } });
      ids.push(r.body.id);
    }
    const all = (await t.api("GET", `/api/v1/channels/${SEED.dm}/messages?limit=3`, { token: friend.access_token })).body;
    assert.deepEqual(all.map((m: { content: string }) => m.content), ["один", "два", "три"]);
    const older = (await t.api("GET", `/api/v1/channels/${SEED.dm}/messages?before=${ids[1]}`, { token: friend.access_token })).body;
    assert.deepEqual(older.map((m: { content: string }) => m.content), ["Заходи вечером в голосовой", "один"]);
    const dms = (await t.api("GET", "/api/v1/dms/channels", { token: friend.access_token })).body;
    assert.equal(dms[0].last_message_preview, "три");
  });

  const badMessages: { name: string; body: unknown; status: number }[] = [
    { name: "blank", body: { content: "   " }, status: 422 },
    { name: "too long", body: { content: "x".repeat(8001) }, status: 422 },
    { name: "reply to a message of another channel", body: { content: "hi", reply_to_id: "5001" }, status: 422 },
  ];
  for (const c of badMessages) {
    it(`message refused: ${c.name}`, async () => {
      const r = await t.api("POST", `/api/v1/channels/${SEED.dm}/messages`, { token: demo.access_token, body: c.body });
      assert.equal(r.status, c.status);
    });
  }

  it("only the author edits a message", async () => {
    const m = (await t.api("POST", `/api/v1/channels/${SEED.channels.general}/messages`, { token: demo.access_token, body: { content: "a" } })).body;
    assert.equal((await t.api("PATCH", `/api/v1/channels/${SEED.channels.general}/messages/${m.id}`, { token: friend.access_token, body: { content: "b" } })).status, 403);
    const e = await t.api("PATCH", `/api/v1/channels/${SEED.channels.general}/messages/${m.id}`, { token: demo.access_token, body: { content: "b" } });
    assert.equal(e.body.content, "b");
    assert.ok(e.body.edited_at);
  });
});

describe("referral, market, Steam", () => {
  it("claiming friend's code names the inviter; a second claim and own code are refused", async () => {
    const third = (await t.api("POST", "/__test/users", { body: { email: "r@tovrin.test", username: "third", password: "password-3" } })).body;
    assert.ok(third.id);
    const s3 = await t.signIn("third", "password-3");
    const r = await t.api("POST", "/api/v1/referral/claim", { token: s3.access_token, body: { code: "friendref", device_id: "devA" } });
    assert.equal(r.status, 200, r.text);
    assert.equal(r.body.inviter, "Друг");
    assert.equal((await t.api("POST", "/api/v1/referral/claim", { token: s3.access_token, body: { code: "DEMOREF", device_id: "devA" } })).status, 409);
    const own = await t.api("POST", "/api/v1/referral/claim", { token: demo.access_token, body: { code: "DEMOREF", device_id: "devB" } });
    assert.equal(own.status, 400);
    const sameDevice = await t.api("POST", "/api/v1/referral/claim", { token: demo.access_token, body: { code: "FRIENDREF", device_id: "devA" } });
    assert.equal(sameDevice.status, 409);
    const unknown = await t.api("POST", "/api/v1/referral/claim", { token: demo.access_token, body: { code: "NOSUCH", device_id: "devC" } });
    assert.equal(unknown.status, 404);
  });

  const market: { query: string; check: (items: { title: string; price_tokens: number; kind: string }[]) => void }[] = [
    { query: "?sort=popular", check: (i) => assert.equal(i[0].title, "Значок ветерана") },
    { query: "?sort=price_asc", check: (i) => assert.deepEqual(i.map((x) => x.price_tokens), [...i.map((x) => x.price_tokens)].sort((a, b) => a - b)) },
    { query: "?kind=frame", check: (i) => assert.ok(i.length === 2 && i.every((x) => x.kind === "frame")) },
    { query: `?q=${encodeURIComponent("НЕОН")}`, check: (i) => assert.deepEqual(i.map((x) => x.title), ["Неоновая обводка"]) },
  ];
  for (const c of market) {
    it(`market items ${c.query}`, async () => {
      const r = await t.api("GET", `/api/v1/pro-market/items${c.query}`, { token: demo.access_token });
      assert.equal(r.status, 200);
      assert.ok(Array.isArray(r.body.items));
      c.check(r.body.items);
    });
  }

  it("Steam games of the linked demo account; none for an unlinked one", async () => {
    const d = (await t.api("GET", "/api/v1/link/steam/games", { token: demo.access_token })).body;
    assert.deepEqual(d.games.map((g: { name: string }) => g.name), ["Counter-Strike 2", "Dota 2", "Rust"]);
    assert.deepEqual((await t.api("GET", "/api/v1/link/steam/games", { token: friend.access_token })).body.games, []);
  });
});
