import type { UserRow } from "./auth.js";
import type { Services } from "./server.js";
import { escapeHtml as h, HttpError, type Ctx, type Reply, type Router } from "./http.js";
import { randomToken, tokenHash } from "./security.js";

export const PROVIDERS: Record<string, string> = { google: "Google", yandex: "Яндекс", github: "GitHub" };
export const CALLBACK_PATH = "/auth/callback";
const BRIDGE_PATH = "/auth/desktop-bridge";
const COOKIE = "tv_site";
const RESET_TTL_MS = 30 * 60 * 1000;

const SITE_HEADERS = {
  "Content-Security-Policy": "default-src 'none'; style-src 'unsafe-inline'; img-src data:; frame-ancestors 'none'",
  "X-Frame-Options": "DENY",
  "Cache-Control": "no-store",
  "Referrer-Policy": "no-referrer",
};

/**
 * The address the browser is sent back to with the sign-in token. Only plain HTTP on the
 * loopback interface is accepted: anything else would hand the token to another host.
 */
export function parseLoopbackRedirect(raw: string | null | undefined): URL | null {
  if (!raw) return null;
  let u: URL;
  try {
    u = new URL(raw);
  } catch {
    return null;
  }
  if (u.protocol !== "http:" || !["127.0.0.1", "localhost", "[::1]"].includes(u.hostname)) return null;
  if (u.username || u.password || !u.port) return null;
  return u;
}

/**
 * Where a signed-in browser goes: the loopback callback gets "?token=" (and "?error=" on a
 * refusal); any other loopback page (the web version) gets the result in its hash.
 */
export function redirectWithResult(redirect: URL, result: { token: string } | { error: string }): string {
  const u = new URL(redirect.href);
  if (u.pathname === CALLBACK_PATH) {
    u.hash = "";
    if ("token" in result) u.searchParams.set("token", result.token);
    else u.searchParams.set("error", result.error);
    return u.href;
  }
  const key = "token" in result ? "tovrin_login" : "tovrin_login_error";
  const value = "token" in result ? result.token : result.error;
  u.hash = `${key}=${encodeURIComponent(value)}`;
  return u.href;
}

/** "next" of the provider and registration pages: only the bridge path of this site. */
export function parseBridgeNext(raw: string | null | undefined): { redirect: URL; app: string; path: string } | null {
  if (!raw || !raw.startsWith(BRIDGE_PATH + "?")) return null;
  let u: URL;
  try {
    u = new URL(raw, "http://site.invalid");
  } catch {
    return null;
  }
  if (u.origin !== "http://site.invalid" || u.pathname !== BRIDGE_PATH) return null;
  const redirect = parseLoopbackRedirect(u.searchParams.get("redirect_uri"));
  if (!redirect) return null;
  return { redirect, app: u.searchParams.get("app") ?? "", path: u.pathname + u.search };
}

function page(title: string, body: string, status = 200, headers: Record<string, string> = {}): Reply {
  const html = `<!doctype html>
<html lang="ru"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>${h(title)} — аккаунт Tovrin</title>
<style>
body{margin:0;font:15px/1.5 system-ui,sans-serif;background:#070b14;color:#e2e8f0;display:flex;justify-content:center}
main{width:100%;max-width:420px;margin:48px 16px;padding:28px;background:#0e1726;border:1px solid #1e293b;border-radius:14px}
h1{font-size:22px;margin:0 0 16px}a{color:#22d3ee}label{display:block;margin:12px 0 4px}
input{box-sizing:border-box;width:100%;padding:9px 11px;border-radius:8px;border:1px solid #334155;background:#0b1220;color:inherit}
button{margin-top:16px;padding:9px 16px;border:0;border-radius:8px;background:#22d3ee;color:#04111b;font-weight:600;cursor:pointer}
button.secondary,a.button{background:#1e293b;color:#e2e8f0}
a.button{display:inline-block;margin-top:16px;padding:9px 16px;border-radius:8px;text-decoration:none}.error{color:#f87171}.note{color:#94a3b8;font-size:13px}
.row{display:flex;gap:8px;flex-wrap:wrap}
</style></head><body><main>
<h1>${h(title)}</h1>
${body}
</main></body></html>`;
  return { status, html, headers: { ...SITE_HEADERS, ...headers } };
}

function cookieOf(ctx: Ctx): string | undefined {
  const raw = ctx.req.headers.cookie ?? "";
  for (const part of raw.split(";")) {
    const [k, ...v] = part.trim().split("=");
    if (k === COOKIE) return v.join("=");
  }
  return undefined;
}

const setCookie = (value: string, maxAge: number) =>
  `${COOKIE}=${value}; Path=/; HttpOnly; SameSite=Lax; Max-Age=${maxAge}`;

const seeOther = (location: string, headers: Record<string, string> = {}): Reply => ({
  status: 303,
  headers: { ...SITE_HEADERS, Location: location, ...headers },
  text: "",
});

const hidden = (name: string, value: string) => `<input type="hidden" name="${h(name)}" value="${h(value)}">`;
const errorLine = (text: string | null) => (text ? `<p class="error" role="alert">${h(text)}</p>` : "");

function loginFields(login = ""): string {
  return `<label for="login">E-mail или ник</label>
<input id="login" name="login" autocomplete="username" value="${h(login)}" required autofocus>
<label for="password">Пароль</label>
<input id="password" name="password" type="password" autocomplete="current-password" required>`;
}

export function siteRoutes(r: Router, s: Services): void {
  const signedIn = (ctx: Ctx) => s.auth.siteUser(cookieOf(ctx));
  const cookieFor = (user: UserRow) => setCookie(s.auth.siteCookie(user.id), 24 * 3600);

  const passwordLogin = async (login: string, password: string): Promise<UserRow | string> => {
    try {
      s.limiter.check(login);
    } catch (e) {
      return (e as HttpError).detail;
    }
    const user = login && password ? await s.auth.checkPassword(login, password) : null;
    if (!user) {
      s.limiter.fail(login);
      return "Неверный логин или пароль";
    }
    s.limiter.succeed(login);
    return user;
  };

  r.get("/", () =>
    page(
      "Tovrin",
      `<p>Локальный сервис Tovrin Vyre для разработки.</p>
<ul><li><a href="/cabinet">Личный кабинет</a></li><li><a href="/auth/register">Регистрация</a></li>
<li><a href="/auth/forgot">Восстановление пароля</a></li></ul>`,
    ),
  );

  r.get("/favicon.ico", () => ({ status: 204 }));

  // --- desktop sign-in bridge ---

  const bridgePage = (ctx: Ctx, redirect: URL, app: string, error: string | null, login = "", status = 200) => {
    const user = signedIn(ctx);
    const bridge = `${BRIDGE_PATH}?redirect_uri=${encodeURIComponent(redirect.href)}&app=${encodeURIComponent(app)}`;
    const cont = user
      ? `<form method="post" action="${BRIDGE_PATH}">${hidden("redirect_uri", redirect.href)}${hidden("app", app)}
<input type="hidden" name="action" value="continue">
<p>Вы вошли как <b>${h(user.display_name)}</b> (${h(user.username)}).</p>
<button type="submit" id="continue">Продолжить как ${h(user.display_name)}</button></form><hr>`
      : "";
    const providers = Object.entries(PROVIDERS)
      .map(([id, label]) => `<a class="provider" id="oauth-${id}" href="/auth/oauth/${id}?next=${encodeURIComponent(bridge)}">${h(label)}</a>`)
      .join(" · ");
    return page(
      "Вход в Tovrin Vyre",
      `${errorLine(error)}${cont}
<p class="note">Приложение ${h(app || "Tovrin Vyre")} просит войти в аккаунт Tovrin.</p>
<form method="post" action="${BRIDGE_PATH}" id="bridge-form">${hidden("redirect_uri", redirect.href)}${hidden("app", app)}
${loginFields(login)}
<div class="row"><button type="submit" id="submit">Войти</button>
<a href="${BRIDGE_PATH}/cancel?redirect_uri=${encodeURIComponent(redirect.href)}" id="cancel" class="button">Отмена</a></div>
</form>
<p>Или войти через: ${providers}</p>
<p class="note">Нет аккаунта? <a href="/auth/register?next=${encodeURIComponent(bridge)}">Регистрация</a> ·
<a href="/auth/forgot">Забыли пароль?</a></p>`,
      status,
    );
  };

  const badRedirect = () =>
    page("Ошибка входа", `<p class="error">Недопустимый адрес возврата (redirect_uri).</p>`, 400);

  r.get(BRIDGE_PATH, (ctx) => {
    const redirect = parseLoopbackRedirect(ctx.query.get("redirect_uri"));
    if (!redirect) return badRedirect();
    return bridgePage(ctx, redirect, ctx.query.get("app") ?? "", null);
  });

  r.post(BRIDGE_PATH, async (ctx) => {
    const form = await ctx.form();
    const redirect = parseLoopbackRedirect(form.redirect_uri);
    if (!redirect) return badRedirect();
    const app = form.app ?? "";
    let user: UserRow | null;
    if (form.action === "continue") {
      user = signedIn(ctx);
      if (!user) return bridgePage(ctx, redirect, app, "Сессия сайта истекла, войдите снова", "", 401);
    } else {
      const result = await passwordLogin((form.login ?? "").trim(), form.password ?? "");
      if (typeof result === "string") return bridgePage(ctx, redirect, app, result, form.login ?? "", 401);
      user = result;
    }
    const token = s.auth.createLoginCode(user.id);
    return seeOther(redirectWithResult(redirect, { token }), { "Set-Cookie": cookieFor(user) });
  });

  r.get(`${BRIDGE_PATH}/cancel`, (ctx) => {
    const redirect = parseLoopbackRedirect(ctx.query.get("redirect_uri"));
    if (!redirect) return badRedirect();
    return seeOther(redirectWithResult(redirect, { error: "access_denied" }));
  });

  // --- provider sign-in: a stand-in consent page for each provider ---

  r.get("/auth/oauth/:provider", (ctx) => {
    const label = PROVIDERS[ctx.params.provider];
    if (!label) return page("Ошибка входа", `<p class="error">Неизвестный способ входа.</p>`, 404);
    const nextRaw = ctx.query.get("next");
    if (nextRaw !== null && !parseBridgeNext(nextRaw)) return badRedirect();
    const p = ctx.params.provider;
    return page(
      `Вход через ${label}`,
      `<p>Tovrin запрашивает доступ к вашему имени и адресу почты в ${h(label)}.</p>
<form method="post" action="/auth/oauth/${p}" id="consent-form">${hidden("next", nextRaw ?? "")}
<label for="email">Аккаунт ${h(label)}</label>
<input id="email" name="email" type="email" value="${h(`${p}-user@${p}.test`)}" required>
<div class="row"><button type="submit" name="decision" value="allow" id="allow">Разрешить</button>
<button type="submit" name="decision" value="deny" class="secondary" id="deny">Отказать</button></div></form>`,
    );
  });

  r.post("/auth/oauth/:provider", async (ctx) => {
    const provider = ctx.params.provider;
    if (!PROVIDERS[provider]) return page("Ошибка входа", `<p class="error">Неизвестный способ входа.</p>`, 404);
    const form = await ctx.form();
    const next = form.next ? parseBridgeNext(form.next) : null;
    if (form.next && !next) return badRedirect();
    if (form.decision !== "allow") {
      return next ? seeOther(redirectWithResult(next.redirect, { error: "access_denied" })) : seeOther("/");
    }
    const email = (form.email ?? "").trim();
    let user = s.db.prepare("SELECT * FROM users WHERE email = ?").get(email) as UserRow | undefined;
    if (!user) {
      try {
        user = await s.auth.createUser({ email, username: await freeUsername(s, email), password: null, provider });
      } catch (e) {
        if (e instanceof HttpError) return page("Ошибка входа", `<p class="error">${h(e.detail)}</p>`, e.status);
        throw e;
      }
    }
    const cookie = { "Set-Cookie": cookieFor(user) };
    if (!next) return seeOther("/cabinet", cookie);
    return seeOther(redirectWithResult(next.redirect, { token: s.auth.createLoginCode(user.id) }), cookie);
  });

  // --- registration, password reset, cabinet ---

  const registerPage = (next: string, error: string | null, v: Record<string, string> = {}, status = 200) =>
    page(
      "Регистрация",
      `${errorLine(error)}<form method="post" action="/auth/register" id="register-form">${hidden("next", next)}
<label for="email">E-mail</label><input id="email" name="email" type="email" value="${h(v.email ?? "")}" required>
<label for="username">Ник</label><input id="username" name="username" value="${h(v.username ?? "")}" required>
<label for="display_name">Имя</label><input id="display_name" name="display_name" value="${h(v.display_name ?? "")}">
<label for="password">Пароль</label><input id="password" name="password" type="password" autocomplete="new-password" required>
<label for="password2">Пароль ещё раз</label><input id="password2" name="password2" type="password" autocomplete="new-password" required>
<button type="submit" id="submit">Создать аккаунт</button></form>
<p class="note">Один аккаунт для Tovrin Agent и Tovrin Vyre. Уже есть аккаунт? <a href="/cabinet">Войти</a></p>`,
      status,
    );

  r.get("/auth/register", (ctx) => {
    const next = ctx.query.get("next") ?? "";
    return registerPage(parseBridgeNext(next) ? next : "", null);
  });

  r.post("/auth/register", async (ctx) => {
    const form = await ctx.form();
    const next = parseBridgeNext(form.next) ? form.next : "";
    if ((form.password ?? "") !== (form.password2 ?? "")) return registerPage(next, "Пароли не совпадают", form, 422);
    try {
      const user = await s.auth.createUser({
        email: form.email ?? "",
        username: form.username ?? "",
        password: form.password ?? "",
        displayName: form.display_name,
      });
      return seeOther(next || "/cabinet", { "Set-Cookie": cookieFor(user) });
    } catch (e) {
      if (e instanceof HttpError) return registerPage(next, e.detail, form, e.status);
      throw e;
    }
  });

  const forgotDone = () =>
    page(
      "Восстановление пароля",
      `<p>Если аккаунт с таким e-mail существует, мы отправили на него письмо со ссылкой для сброса пароля.</p>
<p><a href="/cabinet">Вернуться ко входу</a></p>`,
    );

  r.get("/auth/forgot", () =>
    page(
      "Восстановление пароля",
      `<form method="post" action="/auth/forgot" id="forgot-form"><label for="email">E-mail</label>
<input id="email" name="email" type="email" required autofocus><button type="submit" id="submit">Отправить ссылку</button></form>`,
    ),
  );

  r.post("/auth/forgot", async (ctx) => {
    const form = await ctx.form();
    const user = s.db.prepare("SELECT * FROM users WHERE email = ?").get((form.email ?? "").trim()) as UserRow | undefined;
    if (user) {
      const token = randomToken(32);
      s.db
        .prepare("INSERT INTO password_resets (token_hash, user_id, expires_at) VALUES (?, ?, ?)")
        .run(tokenHash(token), user.id, Date.now() + RESET_TTL_MS);
      s.db
        .prepare("INSERT INTO mail (to_addr, subject, body, created_at) VALUES (?, ?, ?, ?)")
        .run(user.email, "Сброс пароля Tovrin", `${s.baseUrl()}/auth/reset?token=${token}`, Date.now());
    }
    // The same answer either way, so the page does not tell which addresses have accounts.
    return forgotDone();
  });

  const resetPage = (token: string, error: string | null, status = 200) =>
    page(
      "Новый пароль",
      `${errorLine(error)}<form method="post" action="/auth/reset" id="reset-form">${hidden("token", token)}
<label for="password">Новый пароль</label><input id="password" name="password" type="password" autocomplete="new-password" required>
<label for="password2">Ещё раз</label><input id="password2" name="password2" type="password" autocomplete="new-password" required>
<button type="submit" id="submit">Сохранить</button></form>`,
      status,
    );

  r.get("/auth/reset", (ctx) => resetPage(ctx.query.get("token") ?? "", null));

  r.post("/auth/reset", async (ctx) => {
    const form = await ctx.form();
    const token = form.token ?? "";
    if ((form.password ?? "") !== (form.password2 ?? "")) return resetPage(token, "Пароли не совпадают", 422);
    const row = s.db
      .prepare("SELECT user_id, expires_at, used_at FROM password_resets WHERE token_hash = ?")
      .get(tokenHash(token)) as { user_id: string; expires_at: number; used_at: number | null } | undefined;
    if (!row || row.used_at !== null || row.expires_at <= Date.now()) {
      return page("Новый пароль", `<p class="error">Ссылка недействительна или устарела.</p>`, 400);
    }
    try {
      await s.auth.setPassword(row.user_id, form.password ?? "");
    } catch (e) {
      if (e instanceof HttpError) return resetPage(token, e.detail, e.status);
      throw e;
    }
    s.db.prepare("UPDATE password_resets SET used_at = ? WHERE token_hash = ?").run(Date.now(), tokenHash(token));
    s.auth.revokeSessions(s.auth.liveSessionIds(row.user_id));
    return page("Новый пароль", `<p>Пароль изменён. <a href="/cabinet">Войти</a></p>`);
  });

  const cabinetLogin = (error: string | null, login = "", status = 200) =>
    page(
      "Личный кабинет",
      `${errorLine(error)}<form method="post" action="/cabinet/login" id="login-form">${loginFields(login)}
<button type="submit" id="submit">Войти</button></form>
<p class="note"><a href="/auth/register">Регистрация</a> · <a href="/auth/forgot">Забыли пароль?</a></p>`,
      status,
    );

  r.get("/cabinet", (ctx) => {
    const user = signedIn(ctx);
    if (!user) return cabinetLogin(null);
    const sessions = s.auth.liveSessionIds(user.id).length;
    return page(
      "Личный кабинет",
      `<dl><dt>Имя</dt><dd id="display-name">${h(user.display_name)}</dd><dt>Ник</dt><dd id="username">${h(user.username)}</dd>
<dt>E-mail</dt><dd id="email">${h(user.email)}</dd><dt>Код приглашения</dt><dd id="referral">${h(user.referral_code)}</dd>
<dt>Активные сеансы приложений</dt><dd id="sessions">${sessions}</dd></dl>
<div class="row"><form method="post" action="/cabinet/logout-all"><button type="submit" class="secondary" id="logout-all">Выйти на всех устройствах</button></form>
<form method="post" action="/cabinet/logout"><button type="submit" class="secondary" id="logout">Выйти</button></form></div>`,
    );
  });

  r.post("/cabinet/login", async (ctx) => {
    const form = await ctx.form();
    const result = await passwordLogin((form.login ?? "").trim(), form.password ?? "");
    if (typeof result === "string") return cabinetLogin(result, form.login ?? "", 401);
    return seeOther("/cabinet", { "Set-Cookie": cookieFor(result) });
  });

  r.post("/cabinet/logout", () => seeOther("/cabinet", { "Set-Cookie": setCookie("", 0) }));

  r.post("/cabinet/logout-all", (ctx) => {
    const user = signedIn(ctx);
    if (user) s.auth.revokeSessions(s.auth.liveSessionIds(user.id));
    return seeOther("/cabinet");
  });

  // --- public pages the program links to ---

  r.get("/invite/:code", (ctx) => {
    const code = ctx.params.code.trim().toUpperCase();
    const row = s.db
      .prepare("SELECT i.code, g.name FROM invites i JOIN guilds g ON g.id = i.guild_id WHERE i.code = ?")
      .get(code) as { code: string; name: string } | undefined;
    if (!row) return page("Приглашение", `<p class="error">Приглашение не найдено или устарело.</p>`, 404);
    return page(
      "Приглашение",
      `<p>Вас пригласили на сервер <b>${h(row.name)}</b>.</p>
<p><a href="tovrinvyre://invite/${h(row.code)}">Открыть в Tovrin Vyre</a></p><p class="note">Код: ${h(row.code)}</p>`,
    );
  });

  r.get("/ios", () => page("Tovrin Vyre на iPhone", `<p>Инструкция по установке появится здесь.</p>`));
}

async function freeUsername(s: Services, email: string): Promise<string> {
  const base = (email.split("@")[0] ?? "").replace(/[^A-Za-z0-9_.-]/g, "").slice(0, 24).padEnd(3, "_") || "user";
  let name = base;
  for (let i = 0; s.db.prepare("SELECT 1 FROM users WHERE username = ?").get(name); i++) {
    name = `${base}${Math.floor(Math.random() * 10_000)}`;
    if (i > 20) name = `user${randomToken(4).replace(/[^A-Za-z0-9]/g, "")}`;
  }
  return name;
}
