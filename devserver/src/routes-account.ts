import type { Services } from "./server.js";
import { selfUser, publicUser } from "./data.js";
import { asObject, HttpError, json, noContent, optString, reqString, type Ctx, type Router } from "./http.js";

const SETTING_KEY_RE = /^[A-Za-z0-9_.:-]{1,64}$/;
const SETTING_VALUE_MAX = 64 * 1024;
const SETTINGS_MAX = 200;

export function accountRoutes(r: Router, s: Services): void {
  const bearer = (ctx: Ctx) => s.auth.require(ctx.req.headers.authorization);

  r.post("/api/v1/auth/tovrin", async (ctx) => {
    const body = asObject(await ctx.json());
    const app = optString(body, "app", 64) ?? null;
    if (body.token !== undefined) {
      const token = reqString(body, "token", 512);
      const user = s.auth.consumeLoginCode(token);
      if (!user) throw new HttpError(401, "Токен входа недействителен или устарел");
      return json(s.auth.createSession(user, app));
    }
    if (typeof body.email !== "string" || typeof body.password !== "string" || !body.email.trim() || !body.password) {
      throw new HttpError(422, "Укажите e-mail или ник и пароль");
    }
    const login = body.email.trim();
    s.limiter.check(login);
    const user = await s.auth.checkPassword(login, body.password);
    if (!user) {
      s.limiter.fail(login);
      throw new HttpError(401, "Неверный логин или пароль");
    }
    s.limiter.succeed(login);
    return json(s.auth.createSession(user, app));
  });

  r.post("/api/v1/auth/register", async (ctx) => {
    const body = asObject(await ctx.json());
    const user = await s.auth.createUser({
      email: reqString(body, "email", 254),
      username: reqString(body, "username", 32),
      password: reqString(body, "password", 256),
      displayName: optString(body, "display_name", 64),
    });
    return json(s.auth.createSession(user, optString(body, "app", 64) ?? null));
  });

  r.post("/api/v1/auth/refresh", async (ctx) => {
    const body = asObject(await ctx.json());
    const refresh = body.refresh_token;
    if (typeof refresh !== "string" || !refresh) throw new HttpError(401, "Refresh token required");
    const tovrin = typeof body.tovrin_token === "string" && body.tovrin_token ? body.tovrin_token : undefined;
    return json(s.auth.refresh(refresh, tovrin));
  });

  r.post("/api/v1/auth/logout", async (ctx) => {
    const body = asObject(await ctx.json());
    // An expired bearer must not stop a sign-out: the refresh token names the session.
    let who: { user: { id: string }; sessionId: string } | null = null;
    try {
      who = s.auth.bearer(ctx.req.headers.authorization);
    } catch {
      who = null;
    }
    const refresh = typeof body.refresh_token === "string" ? body.refresh_token : "";
    const bySession = refresh ? s.auth.sessionByRefresh(refresh) : undefined;
    if (bySession && (!who || who.user.id === bySession.user_id)) s.auth.revokeSessions([bySession.id]);
    else if (!refresh && who) s.auth.revokeSessions([who.sessionId]);
    return noContent();
  });

  r.post("/api/v1/auth/logout-all", (ctx) => {
    const { user } = bearer(ctx);
    s.auth.revokeSessions(s.auth.liveSessionIds(user.id));
    return noContent();
  });

  r.post("/api/v1/auth/change-password", async (ctx) => {
    const { user, sessionId } = bearer(ctx);
    const body = asObject(await ctx.json());
    const current = reqString(body, "current_password", 256);
    const next = reqString(body, "new_password", 256);
    if (!user.password_hash) throw new HttpError(400, "У аккаунта нет пароля: войдите через сайт аккаунта");
    if (!(await s.auth.checkPassword(user.username, current))) throw new HttpError(400, "Неверный текущий пароль");
    if (current === next) throw new HttpError(422, "Новый пароль совпадает с текущим");
    await s.auth.setPassword(user.id, next);
    // Other devices sign in again with the new password; this one stays.
    s.auth.revokeSessions(s.auth.liveSessionIds(user.id, sessionId));
    return noContent();
  });

  r.get("/api/v1/users/me", (ctx) => json(selfUser(bearer(ctx).user)));

  r.patch("/api/v1/users/me", async (ctx) => {
    const { user } = bearer(ctx);
    const body = asObject(await ctx.json());
    const display = optString(body, "display_name", 64);
    const avatar = body.avatar_url === null ? null : optString(body, "avatar_url", 2048);
    if (display !== undefined) {
      if (!display.trim()) throw new HttpError(422, "Имя не может быть пустым");
      s.db.prepare("UPDATE users SET display_name = ? WHERE id = ?").run(display.trim(), user.id);
    }
    if (avatar !== undefined) s.db.prepare("UPDATE users SET avatar_url = ? WHERE id = ?").run(avatar, user.id);
    const updated = s.auth.userById(user.id)!;
    s.gateway.dispatch([user.id], "USER_UPDATE", selfUser(updated));
    s.gateway.dispatch(s.data.contacts(user.id), "USER_UPDATE", publicUser(updated));
    return json(selfUser(updated));
  });

  const readSettings = (userId: string) => {
    const rows = s.db
      .prepare("SELECT key, value, updated_at FROM app_settings WHERE user_id = ? ORDER BY key")
      .all(userId) as { key: string; value: string; updated_at: number }[];
    const settings: Record<string, unknown> = {};
    let updated = 0;
    for (const row of rows) {
      settings[row.key] = JSON.parse(row.value);
      updated = Math.max(updated, row.updated_at);
    }
    return { settings, updated_at: updated ? new Date(updated).toISOString() : null };
  };

  r.get("/api/v1/users/me/app-settings", (ctx) => json(readSettings(bearer(ctx).user.id)));

  // {settings: {key: value or null}, device_id} or one entry {key, value, device_id}; null deletes.
  r.put("/api/v1/users/me/app-settings", async (ctx) => {
    const { user, sessionId } = bearer(ctx);
    const body = asObject(await ctx.json());
    const device = optString(body, "device_id", 128) ?? null;
    let changes: Record<string, unknown>;
    if (body.settings !== undefined) {
      if (!body.settings || typeof body.settings !== "object" || Array.isArray(body.settings)) {
        throw new HttpError(422, 'Field "settings" must be an object');
      }
      changes = body.settings as Record<string, unknown>;
    } else {
      changes = { [reqString(body, "key", 64)]: body.value ?? null };
    }
    const entries = Object.entries(changes);
    for (const [key, value] of entries) {
      if (!SETTING_KEY_RE.test(key)) throw new HttpError(422, `Invalid settings key "${key.slice(0, 64)}"`);
      if (value !== null && JSON.stringify(value).length > SETTING_VALUE_MAX) {
        throw new HttpError(413, `Value of "${key}" is too large`);
      }
    }
    const now = Date.now();
    const upsert = s.db.prepare(
      `INSERT INTO app_settings (user_id, key, value, device_id, updated_at) VALUES (?, ?, ?, ?, ?)
       ON CONFLICT (user_id, key) DO UPDATE SET value = excluded.value, device_id = excluded.device_id,
         updated_at = excluded.updated_at`,
    );
    const del = s.db.prepare("DELETE FROM app_settings WHERE user_id = ? AND key = ?");
    s.db.transaction(() => {
      for (const [key, value] of entries) {
        if (value === null) del.run(user.id, key);
        else upsert.run(user.id, key, JSON.stringify(value), device, now);
      }
      const count = (s.db.prepare("SELECT COUNT(*) n FROM app_settings WHERE user_id = ?").get(user.id) as { n: number }).n;
      if (count > SETTINGS_MAX) throw new HttpError(413, `At most ${SETTINGS_MAX} settings`);
    })();
    const updatedAt = new Date(now).toISOString();
    s.gateway.dispatch([user.id], "APP_SETTINGS_UPDATE", { settings: changes, device_id: device, updated_at: updatedAt }, sessionId);
    return json(readSettings(user.id));
  });

  r.get("/api/v1/users/me/quick-replies", (ctx) => {
    const { user } = bearer(ctx);
    return json(s.db.prepare("SELECT id, text FROM quick_replies WHERE user_id = ? ORDER BY id").all(user.id));
  });

  r.get("/api/v1/users/search", (ctx) => {
    bearer(ctx);
    const q = (ctx.query.get("q") ?? "").trim();
    const limit = clampInt(ctx.query.get("limit"), 20, 1, 50);
    return json(q ? s.data.searchUsers(q, limit) : []);
  });

  r.get("/api/v1/users/:id", (ctx) => {
    bearer(ctx);
    const u = s.data.user(ctx.params.id);
    if (!u) throw new HttpError(404, "Пользователь не найден");
    return json(publicUser(u));
  });

  const readPrefs = (userId: string) => {
    const row = s.db.prepare("SELECT dnd_until, sounds_muted FROM push_prefs WHERE user_id = ?").get(userId) as
      | { dnd_until: number | null; sounds_muted: number | null }
      | undefined;
    return { dnd_until: row?.dnd_until ?? null, sounds_muted: !!row?.sounds_muted };
  };

  r.get("/api/v1/push/prefs", (ctx) => json(readPrefs(bearer(ctx).user.id)));

  r.put("/api/v1/push/prefs", async (ctx) => {
    const { user, sessionId } = bearer(ctx);
    const body = asObject(await ctx.json());
    const prefs = readPrefs(user.id);
    let dndChanged = false;
    let soundsChanged = false;
    if ("dnd_until" in body) {
      const v = body.dnd_until;
      if (v !== null && !(typeof v === "number" && Number.isInteger(v) && v >= -1)) {
        throw new HttpError(422, 'Field "dnd_until" must be an integer (seconds since the epoch, -1 or 0) or null');
      }
      prefs.dnd_until = v as number | null;
      dndChanged = true;
    }
    if ("sounds_muted" in body) {
      if (typeof body.sounds_muted !== "boolean") throw new HttpError(422, 'Field "sounds_muted" must be a boolean');
      prefs.sounds_muted = body.sounds_muted;
      soundsChanged = true;
    }
    if (!dndChanged && !soundsChanged) throw new HttpError(422, 'Give "dnd_until" or "sounds_muted"');
    s.db
      .prepare(
        `INSERT INTO push_prefs (user_id, dnd_until, sounds_muted) VALUES (?, ?, ?)
         ON CONFLICT (user_id) DO UPDATE SET dnd_until = excluded.dnd_until, sounds_muted = excluded.sounds_muted`,
      )
      .run(user.id, prefs.dnd_until, prefs.sounds_muted ? 1 : 0);
    if (soundsChanged) s.gateway.dispatch([user.id], "NOTIFY_PREFS", { sounds_muted: prefs.sounds_muted }, sessionId);
    if (dndChanged) s.gateway.dispatch([user.id], "DND_UPDATE", { dnd_until: prefs.dnd_until ?? 0 }, sessionId);
    return json(prefs);
  });

  r.get("/api/v1/friends", (ctx) => {
    const { user } = bearer(ctx);
    const rows = s.db
      .prepare("SELECT friend_id, status, created_at FROM friends WHERE user_id = ?")
      .all(user.id) as { friend_id: string; status: string; created_at: number }[];
    const incoming = s.db
      .prepare("SELECT user_id FROM friends WHERE friend_id = ? AND status = 'pending'")
      .all(user.id) as { user_id: string }[];
    const rec = (id: string) => {
      const u = s.data.user(id);
      return u ? publicUser(u) : null;
    };
    return json({
      friends: rows
        .filter((f) => f.status === "accepted")
        .map((f) => ({ user: rec(f.friend_id), since: new Date(f.created_at).toISOString() })),
      incoming: incoming.map((f) => ({ user: rec(f.user_id) })),
      outgoing: rows.filter((f) => f.status === "pending").map((f) => ({ user: rec(f.friend_id) })),
    });
  });
}

export function clampInt(raw: string | null, fallback: number, min: number, max: number): number {
  if (raw === null || raw.trim() === "") return fallback;
  const n = Number(raw);
  if (!Number.isFinite(n)) throw new HttpError(422, "Expected a number");
  return Math.min(max, Math.max(min, Math.floor(n)));
}
