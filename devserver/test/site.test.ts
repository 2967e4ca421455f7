import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import { parseBridgeNext, parseLoopbackRedirect, redirectWithResult } from "../src/site.js";
import { DEMO_PASSWORD, startServer, type TestServer } from "./helpers.js";

let t: TestServer;
before(async () => {
  t = await startServer();
});
after(() => t.close());
beforeEach(() => t.api("POST", "/__test/reset"));

const REDIRECT = "http://127.0.0.1:4242/auth/callback";
// Exactly what the host builds (percent-encoding of every byte outside A-Z a-z 0-9 - . _ ~).
const enc = (s: string) => encodeURIComponent(s).replace(/[!'()*]/g, (c) => "%" + c.charCodeAt(0).toString(16).toUpperCase());
const BRIDGE = `/auth/desktop-bridge?redirect_uri=${enc(REDIRECT)}&app=vyre-desktop`;

async function get(path: string, cookie?: string) {
  const r = await fetch(t.url + path, { redirect: "manual", headers: cookie ? { Cookie: cookie } : {} });
  return { status: r.status, html: await r.text(), location: r.headers.get("location"), cookie: r.headers.get("set-cookie"), headers: r.headers };
}

async function post(path: string, form: Record<string, string>, cookie?: string) {
  const r = await fetch(t.url + path, {
    method: "POST",
    redirect: "manual",
    headers: { "Content-Type": "application/x-www-form-urlencoded", ...(cookie ? { Cookie: cookie } : {}) },
    body: new URLSearchParams(form).toString(),
  });
  return { status: r.status, html: await r.text(), location: r.headers.get("location"), cookie: r.headers.get("set-cookie") };
}

const cookiePair = (setCookie: string | null) => (setCookie ?? "").split(";")[0];

function tokenFrom(location: string | null): string {
  assert.ok(location, "a redirect");
  const u = new URL(location);
  assert.equal(u.origin + u.pathname, REDIRECT);
  const token = u.searchParams.get("token");
  assert.ok(token && /^[A-Za-z0-9_-]{1,512}$/.test(token), `token in ${location}`);
  return token;
}

async function exchange(token: string) {
  return t.api("POST", "/api/v1/auth/tovrin", { body: { token, app: "vyre-desktop" } });
}

describe("redirect rules", () => {
  const redirects: { uri: string | null; ok: boolean }[] = [
    { uri: REDIRECT, ok: true },
    { uri: "http://localhost:5173/", ok: true },
    { uri: "http://127.0.0.1/auth/callback", ok: false },
    { uri: "https://127.0.0.1:4242/auth/callback", ok: false },
    { uri: "http://evil.example:4242/auth/callback", ok: false },
    { uri: "http://127.0.0.1.evil.example:4242/auth/callback", ok: false },
    { uri: "http://user:pw@127.0.0.1:4242/auth/callback", ok: false },
    { uri: "javascript:alert(1)", ok: false },
    { uri: "", ok: false },
    { uri: null, ok: false },
  ];
  for (const c of redirects) {
    it(`redirect_uri ${JSON.stringify(c.uri)} is ${c.ok ? "accepted" : "refused"}`, async () => {
      assert.equal(parseLoopbackRedirect(c.uri) !== null, c.ok);
      const r = await get(c.uri === null ? "/auth/desktop-bridge?app=vyre-desktop" : `/auth/desktop-bridge?redirect_uri=${enc(c.uri)}&app=vyre-desktop`);
      assert.equal(r.status, c.ok ? 200 : 400);
    });
  }

  const results: { redirect: string; result: { token: string } | { error: string }; location: string }[] = [
    { redirect: REDIRECT, result: { token: "abc" }, location: `${REDIRECT}?token=abc` },
    { redirect: REDIRECT, result: { error: "access_denied" }, location: `${REDIRECT}?error=access_denied` },
    { redirect: "http://127.0.0.1:5173/app?x=1", result: { token: "abc" }, location: "http://127.0.0.1:5173/app?x=1#tovrin_login=abc" },
    { redirect: "http://127.0.0.1:5173/", result: { error: "access_denied" }, location: "http://127.0.0.1:5173/#tovrin_login_error=access_denied" },
  ];
  for (const c of results) {
    it(`result for ${c.redirect} → ${c.location}`, () => {
      assert.equal(redirectWithResult(parseLoopbackRedirect(c.redirect)!, c.result), c.location);
    });
  }

  const nexts: { next: string; ok: boolean }[] = [
    { next: BRIDGE, ok: true },
    { next: "/auth/desktop-bridge?redirect_uri=http%3A%2F%2Fevil.example%3A1%2F", ok: false },
    { next: "//evil.example/auth/desktop-bridge?redirect_uri=x", ok: false },
    { next: "https://evil.example/auth/desktop-bridge?redirect_uri=" + enc(REDIRECT), ok: false },
    { next: "/cabinet", ok: false },
  ];
  for (const c of nexts) {
    it(`next ${c.next} is ${c.ok ? "accepted" : "refused"}`, () => {
      assert.equal(parseBridgeNext(c.next) !== null, c.ok);
    });
  }
});

describe("desktop sign-in bridge", () => {
  it("the form signs in and sends the browser to the loopback callback with a token the API accepts", async () => {
    const page = await get(BRIDGE);
    assert.equal(page.status, 200);
    assert.match(page.html, /<form method="post" action="\/auth\/desktop-bridge"/);
    assert.equal(page.headers.get("cache-control"), "no-store");
    const r = await post("/auth/desktop-bridge", { redirect_uri: REDIRECT, app: "vyre-desktop", login: "demo", password: DEMO_PASSWORD });
    assert.equal(r.status, 303);
    const answer = await exchange(tokenFrom(r.location));
    assert.equal(answer.status, 200, answer.text);
    assert.equal(answer.body.username, "demo");
  });

  it("a wrong password shows the form again with the error and no redirect", async () => {
    const r = await post("/auth/desktop-bridge", { redirect_uri: REDIRECT, app: "vyre-desktop", login: "demo", password: "wrong-one" });
    assert.equal(r.status, 401);
    assert.equal(r.location, null);
    assert.match(r.html, /Неверный логин или пароль/);
  });

  it("cancel sends the browser back with an error and no token", async () => {
    const r = await get(`/auth/desktop-bridge/cancel?redirect_uri=${enc(REDIRECT)}`);
    assert.equal(r.status, 303);
    assert.equal(r.location, `${REDIRECT}?error=access_denied`);
  });

  it("a signed-in browser continues with one click", async () => {
    const first = await post("/auth/desktop-bridge", { redirect_uri: REDIRECT, app: "vyre-desktop", login: "friend", password: DEMO_PASSWORD });
    const cookie = cookiePair(first.cookie);
    assert.match(first.cookie ?? "", /HttpOnly/);
    const page = await get(BRIDGE, cookie);
    assert.match(page.html, /Продолжить как Друг/);
    const r = await post("/auth/desktop-bridge", { redirect_uri: REDIRECT, app: "vyre-desktop", action: "continue" }, cookie);
    assert.equal((await exchange(tokenFrom(r.location))).body.username, "friend");
  });

  it("query values are escaped in the page", async () => {
    const r = await get(`/auth/desktop-bridge?redirect_uri=${enc(REDIRECT)}&app=${enc('"><script>x</script>')}`);
    assert.ok(!r.html.includes("<script>x</script>"));
    assert.match(r.html, /&lt;script&gt;/);
  });
});

describe("provider sign-in", () => {
  for (const provider of ["google", "yandex", "github"]) {
    it(`${provider}: the host's URL shows consent; allowing ends at the callback with a token`, async () => {
      const page = await get(`/auth/oauth/${provider}?next=${enc(BRIDGE)}`);
      assert.equal(page.status, 200);
      const r = await post(`/auth/oauth/${provider}`, { next: BRIDGE, email: `${provider}-user@${provider}.test`, decision: "allow" });
      assert.equal(r.status, 303);
      const answer = await exchange(tokenFrom(r.location));
      assert.equal(answer.status, 200);
      const me = await t.api("GET", "/api/v1/users/me", { token: answer.body.access_token });
      assert.equal(me.body.email, `${provider}-user@${provider}.test`);
      assert.equal(me.body.provider, provider);
    });
  }

  it("the same provider e-mail signs in to the same account again", async () => {
    const form = { next: BRIDGE, email: "again@google.test", decision: "allow" };
    const a = await exchange(tokenFrom((await post("/auth/oauth/google", form)).location));
    const b = await exchange(tokenFrom((await post("/auth/oauth/google", form)).location));
    assert.equal(a.body.user_id, b.body.user_id);
  });

  it("refusing consent sends an error back", async () => {
    const r = await post("/auth/oauth/github", { next: BRIDGE, email: "x@github.test", decision: "deny" });
    assert.equal(r.location, `${REDIRECT}?error=access_denied`);
  });

  const bad: { path: string; status: number }[] = [
    { path: `/auth/oauth/facebook?next=${enc(BRIDGE)}`, status: 404 },
    { path: `/auth/oauth/Google?next=${enc(BRIDGE)}`, status: 404 },
    { path: `/auth/oauth/google?next=${enc("https://evil.example/")}`, status: 400 },
  ];
  for (const c of bad) {
    it(`${c.path} → ${c.status}`, async () => {
      assert.equal((await get(c.path)).status, c.status);
    });
  }
});

describe("registration, reset and cabinet pages", () => {
  it("registration from the bridge returns to it signed in", async () => {
    const page = await get(`/auth/register?next=${enc(BRIDGE)}`);
    assert.equal(page.status, 200);
    const r = await post("/auth/register", {
      next: BRIDGE,
      email: "site@tovrin.test",
      username: "siteuser",
      display_name: "Сайт",
      password: "site-pass-1",
      password2: "site-pass-1",
    });
    assert.equal(r.status, 303);
    assert.equal(r.location, BRIDGE);
    const bridge = await get(BRIDGE, cookiePair(r.cookie));
    assert.match(bridge.html, /Продолжить как Сайт/);
    await t.signIn("siteuser", "site-pass-1");
  });

  const regErrors: { name: string; form: Record<string, string>; text: RegExp }[] = [
    { name: "passwords differ", form: { password: "site-pass-1", password2: "site-pass-2" }, text: /Пароли не совпадают/ },
    { name: "taken nickname", form: { username: "demo" }, text: /ник уже занят/ },
    { name: "short password", form: { password: "short", password2: "short" }, text: /не короче/ },
  ];
  for (const c of regErrors) {
    it(`registration refused: ${c.name}`, async () => {
      const r = await post("/auth/register", {
        email: "x@tovrin.test",
        username: "xuser",
        password: "site-pass-1",
        password2: "site-pass-1",
        ...c.form,
      });
      assert.equal(r.location, null);
      assert.match(r.html, c.text);
    });
  }

  it("forgot → mail with a link → new password works once; sessions end", async () => {
    const s = await t.signIn("friend");
    assert.match((await post("/auth/forgot", { email: "friend@tovrin.test" })).html, /отправили/);
    assert.match((await post("/auth/forgot", { email: "nobody@tovrin.test" })).html, /отправили/);
    const mail = (await t.api("GET", "/__test/mail?to=friend@tovrin.test")).body.mail;
    assert.equal(mail.length, 1);
    const link = new URL(mail[0].body);
    const token = link.searchParams.get("token")!;
    assert.equal((await get(link.pathname + link.search)).status, 200);
    const done = await post("/auth/reset", { token, password: "reset-pass-1", password2: "reset-pass-1" });
    assert.match(done.html, /Пароль изменён/);
    await t.signIn("friend", "reset-pass-1");
    assert.equal((await t.api("GET", "/api/v1/users/me", { token: s.access_token })).status, 401);
    assert.equal((await post("/auth/reset", { token, password: "other-pass-1", password2: "other-pass-1" })).status, 400);
  });

  it("cabinet shows a sign-in form, then the account", async () => {
    assert.match((await get("/cabinet")).html, /login-form/);
    const r = await post("/cabinet/login", { login: "demo", password: DEMO_PASSWORD });
    const page = await get("/cabinet", cookiePair(r.cookie));
    assert.match(page.html, /demo@tovrin\.test/);
    assert.match(page.html, /DEMOREF/);
  });
});
