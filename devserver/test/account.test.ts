import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import { DEMO_PASSWORD, sleep, startServer, type TestServer } from "./helpers.js";

let t: TestServer;
before(async () => {
  t = await startServer({ loginAttempts: 3 });
});
after(() => t.close());
beforeEach(() => t.api("POST", "/__test/reset"));

describe("sign-in with password", () => {
  const cases: { name: string; body: unknown; status: number; detail?: string }[] = [
    { name: "e-mail", body: { email: "demo@tovrin.test", password: DEMO_PASSWORD, app: "vyre-desktop" }, status: 200 },
    { name: "nickname", body: { email: "demo", password: DEMO_PASSWORD, app: "vyre-desktop" }, status: 200 },
    { name: "e-mail in other case, blanks around", body: { email: "  DEMO@Tovrin.Test ", password: DEMO_PASSWORD }, status: 200 },
    { name: "wrong password", body: { email: "demo", password: "nope-nope" }, status: 401, detail: "Неверный логин или пароль" },
    { name: "unknown account", body: { email: "ghost", password: DEMO_PASSWORD }, status: 401, detail: "Неверный логин или пароль" },
    { name: "password with other case", body: { email: "demo", password: DEMO_PASSWORD.toUpperCase() }, status: 401 },
    { name: "no password", body: { email: "demo" }, status: 422 },
    { name: "empty body", body: {}, status: 422 },
    { name: "not an object", body: ["demo"], status: 422 },
  ];
  for (const c of cases) {
    it(c.name, async () => {
      const r = await t.api("POST", "/api/v1/auth/tovrin", { body: c.body });
      assert.equal(r.status, c.status, r.text);
      if (c.status === 200) {
        assert.deepEqual(Object.keys(r.body).sort(), ["access_token", "refresh_token", "tovrin_token", "user_id", "username"]);
        assert.equal(r.body.username, "demo");
        assert.equal(r.body.user_id, "1001");
      } else {
        assert.equal(typeof r.body.detail, "string");
        if (c.detail) assert.equal(r.body.detail, c.detail);
      }
    });
  }

  it("answers 429 after repeated failures for one login, and a good password is refused until then", async () => {
    for (let i = 0; i < 3; i++) {
      assert.equal((await t.api("POST", "/api/v1/auth/tovrin", { body: { email: "demo", password: "bad-bad-bad" } })).status, 401);
    }
    const r = await t.api("POST", "/api/v1/auth/tovrin", { body: { email: "DEMO", password: DEMO_PASSWORD } });
    assert.equal(r.status, 429);
    assert.ok(r.headers.get("retry-after"));
    assert.equal((await t.api("POST", "/api/v1/auth/tovrin", { body: { email: "friend", password: DEMO_PASSWORD } })).status, 200);
  });

  it("never keeps the password in clear", async () => {
    const rows = t.server.services.db.prepare("SELECT password_hash FROM users WHERE password_hash IS NOT NULL").all() as {
      password_hash: string;
    }[];
    assert.ok(rows.length >= 2);
    for (const r of rows) {
      assert.match(r.password_hash, /^scrypt\$/);
      assert.ok(!r.password_hash.includes(DEMO_PASSWORD));
    }
  });
});

describe("registration", () => {
  const base = { email: "new@tovrin.test", username: "newbie", password: "long-enough-1" };
  const cases: { name: string; body: Record<string, unknown>; status: number }[] = [
    { name: "new account", body: base, status: 200 },
    { name: "taken e-mail, other case", body: { ...base, email: "DEMO@tovrin.test" }, status: 409 },
    { name: "taken nickname, other case", body: { ...base, username: "Demo" }, status: 409 },
    { name: "short password", body: { ...base, password: "short" }, status: 422 },
    { name: "bad e-mail", body: { ...base, email: "not-an-email" }, status: 422 },
    { name: "bad nickname", body: { ...base, username: "a b" }, status: 422 },
  ];
  for (const c of cases) {
    it(c.name, async () => {
      const r = await t.api("POST", "/api/v1/auth/register", { body: c.body });
      assert.equal(r.status, c.status, r.text);
      if (c.status === 200) {
        const me = await t.api("GET", "/api/v1/users/me", { token: r.body.access_token });
        assert.equal(me.body.username, "newbie");
        assert.equal(me.body.email, "new@tovrin.test");
        await t.signIn("newbie", "long-enough-1");
      }
    });
  }
});

describe("tokens", () => {
  it("a refresh token buys one new pair; spending it twice is refused", async () => {
    const s = await t.signIn();
    const r1 = await t.api("POST", "/api/v1/auth/refresh", { body: { refresh_token: s.refresh_token, tovrin_token: s.tovrin_token } });
    assert.equal(r1.status, 200, r1.text);
    assert.deepEqual(Object.keys(r1.body).sort(), ["access_token", "refresh_token", "user_id", "username"]);
    assert.notEqual(r1.body.refresh_token, s.refresh_token);
    const again = await t.api("POST", "/api/v1/auth/refresh", { body: { refresh_token: s.refresh_token } });
    assert.equal(again.status, 401);
    assert.equal(typeof again.body.detail, "string");
    const r2 = await t.api("POST", "/api/v1/auth/refresh", { body: { refresh_token: r1.body.refresh_token } });
    assert.equal(r2.status, 200);
  });

  const refusals: { name: string; body: (s: { refresh_token: string }) => unknown }[] = [
    { name: "no refresh token", body: () => ({}) },
    { name: "unknown refresh token", body: () => ({ refresh_token: "x".repeat(43) }) },
    { name: "family token of another session", body: (s) => ({ refresh_token: s.refresh_token, tovrin_token: "other" }) },
  ];
  for (const c of refusals) {
    it(`refresh refused with 401: ${c.name}`, async () => {
      const s = await t.signIn();
      const r = await t.api("POST", "/api/v1/auth/refresh", { body: c.body(s) });
      assert.equal(r.status, 401, r.text);
    });
  }

  it("an access token expires after the configured lifetime and refresh brings a working one", async () => {
    await t.api("POST", "/__test/access-ttl", { body: { seconds: 1 } });
    const s = await t.signIn();
    assert.equal((await t.api("GET", "/api/v1/users/me", { token: s.access_token })).status, 200);
    await sleep(2100);
    const expired = await t.api("GET", "/api/v1/users/me", { token: s.access_token });
    assert.equal(expired.status, 401);
    assert.equal(expired.body.detail, "Token expired");
    assert.equal(expired.headers.get("www-authenticate"), "Bearer");
    const r = await t.api("POST", "/api/v1/auth/refresh", { body: { refresh_token: s.refresh_token } });
    assert.equal((await t.api("GET", "/api/v1/users/me", { token: r.body.access_token })).status, 200);
  });

  const bearers: { name: string; header: (tok: string) => string; detail: string }[] = [
    { name: "no header", header: () => "", detail: "Not authenticated" },
    { name: "not Bearer", header: (tok) => `Basic ${tok}`, detail: "Invalid authorization header" },
    { name: "altered signature", header: (tok) => `Bearer ${tok.slice(0, -2)}${tok.endsWith("AA") ? "BB" : "AA"}`, detail: "Invalid token" },
    { name: "alg none", header: (tok) => `Bearer ${noneAlg(tok)}`, detail: "Invalid token" },
    { name: "garbage", header: () => "Bearer abc.def", detail: "Invalid token" },
  ];
  for (const c of bearers) {
    it(`bearer refused: ${c.name}`, async () => {
      const s = await t.signIn();
      const h = c.header(s.access_token);
      const r = await t.api("GET", "/api/v1/users/me", { headers: h ? { Authorization: h } : {} });
      assert.equal(r.status, 401);
      assert.equal(r.body.detail, c.detail);
    });
  }
});

function noneAlg(token: string): string {
  const [, body] = token.split(".");
  return `${Buffer.from(JSON.stringify({ alg: "none", typ: "JWT" })).toString("base64url")}.${body}.`;
}

describe("sign-out", () => {
  it("logout revokes the session of its refresh token: refresh and access both stop", async () => {
    const a = await t.signIn();
    const b = await t.signIn();
    const r = await t.api("POST", "/api/v1/auth/logout", {
      token: a.access_token,
      body: { refresh_token: a.refresh_token },
      headers: { "X-Tovrin-Token": a.tovrin_token },
    });
    assert.equal(r.status, 204);
    assert.equal((await t.api("POST", "/api/v1/auth/refresh", { body: { refresh_token: a.refresh_token } })).status, 401);
    assert.equal((await t.api("GET", "/api/v1/users/me", { token: a.access_token })).body.detail, "Session revoked");
    assert.equal((await t.api("GET", "/api/v1/users/me", { token: b.access_token })).status, 200);
  });

  it("logout with an expired bearer still revokes by refresh token; logout of nothing is 204", async () => {
    await t.api("POST", "/__test/access-ttl", { body: { seconds: 1 } });
    const a = await t.signIn();
    await sleep(2100);
    assert.equal((await t.api("POST", "/api/v1/auth/logout", { token: a.access_token, body: { refresh_token: a.refresh_token } })).status, 204);
    assert.equal((await t.api("POST", "/api/v1/auth/refresh", { body: { refresh_token: a.refresh_token } })).status, 401);
    assert.equal((await t.api("POST", "/api/v1/auth/logout", { body: {} })).status, 204);
  });

  it("another user's refresh token is not revoked by my logout", async () => {
    const mine = await t.signIn("demo");
    const theirs = await t.signIn("friend");
    await t.api("POST", "/api/v1/auth/logout", { token: mine.access_token, body: { refresh_token: theirs.refresh_token } });
    assert.equal((await t.api("POST", "/api/v1/auth/refresh", { body: { refresh_token: theirs.refresh_token } })).status, 200);
  });

  it("logout-all revokes every session of the user and no one else's", async () => {
    const a = await t.signIn();
    const b = await t.signIn();
    const other = await t.signIn("friend");
    assert.equal((await t.api("POST", "/api/v1/auth/logout-all", { token: a.access_token })).status, 204);
    for (const s of [a, b]) {
      assert.equal((await t.api("GET", "/api/v1/users/me", { token: s.access_token })).status, 401);
      assert.equal((await t.api("POST", "/api/v1/auth/refresh", { body: { refresh_token: s.refresh_token } })).status, 401);
    }
    assert.equal((await t.api("GET", "/api/v1/users/me", { token: other.access_token })).status, 200);
    assert.equal((await t.api("POST", "/api/v1/auth/logout-all")).status, 401);
  });
});

describe("change-password", () => {
  const cases: { name: string; body: Record<string, unknown>; status: number }[] = [
    { name: "wrong current password", body: { current_password: "wrong-one", new_password: "brand-new-pass" }, status: 400 },
    { name: "new password too short", body: { current_password: DEMO_PASSWORD, new_password: "short" }, status: 422 },
    { name: "same password", body: { current_password: DEMO_PASSWORD, new_password: DEMO_PASSWORD }, status: 422 },
    { name: "missing field", body: { current_password: DEMO_PASSWORD }, status: 422 },
  ];
  for (const c of cases) {
    it(`refused: ${c.name}`, async () => {
      const s = await t.signIn();
      const r = await t.api("POST", "/api/v1/auth/change-password", { token: s.access_token, body: c.body });
      assert.equal(r.status, c.status, r.text);
      assert.equal(typeof r.body.detail, "string");
      await t.signIn();
    });
  }

  it("the new password works, the old one does not, other sessions end and this one stays", async () => {
    const here = await t.signIn();
    const elsewhere = await t.signIn();
    const r = await t.api("POST", "/api/v1/auth/change-password", {
      token: here.access_token,
      body: { current_password: DEMO_PASSWORD, new_password: "brand-new-pass" },
    });
    assert.equal(r.status, 204, r.text);
    assert.equal((await t.api("POST", "/api/v1/auth/tovrin", { body: { email: "demo", password: DEMO_PASSWORD } })).status, 401);
    await t.signIn("demo", "brand-new-pass");
    assert.equal((await t.api("GET", "/api/v1/users/me", { token: here.access_token })).status, 200);
    assert.equal((await t.api("GET", "/api/v1/users/me", { token: elsewhere.access_token })).status, 401);
  });
});

describe("browser sign-in token exchange", () => {
  it("a token is good once", async () => {
    const { token } = (await t.api("POST", "/__test/login-code", { body: { user: "friend" } })).body;
    const r = await t.api("POST", "/api/v1/auth/tovrin", { body: { token, app: "vyre-desktop" } });
    assert.equal(r.status, 200, r.text);
    assert.equal(r.body.username, "friend");
    assert.ok(r.body.tovrin_token);
    const again = await t.api("POST", "/api/v1/auth/tovrin", { body: { token, app: "vyre-desktop" } });
    assert.equal(again.status, 401);
    assert.equal(typeof again.body.detail, "string");
  });

  it("an unknown token is refused with 401", async () => {
    assert.equal((await t.api("POST", "/api/v1/auth/tovrin", { body: { token: "abc" } })).status, 401);
  });
});

describe("persistence", () => {
  it("accounts and sessions survive a restart on the same data folder", async () => {
    const dir = (await import("./helpers.js")).tempDir();
    const first = await startServer({}, dir);
    await first.api("POST", "/api/v1/auth/register", {
      body: { email: "keep@tovrin.test", username: "keeper", password: "persist-me-1" },
    });
    const s = await first.signIn("keeper", "persist-me-1");
    await first.server.close();
    const second = await startServer({}, dir);
    try {
      assert.equal((await second.api("GET", "/api/v1/users/me", { token: s.access_token })).body.username, "keeper");
      assert.equal((await second.api("POST", "/api/v1/auth/refresh", { body: { refresh_token: s.refresh_token } })).status, 200);
    } finally {
      await second.close();
    }
  });
});
