import type { IncomingHttpHeaders } from "node:http";
import type { Services } from "./server.js";
import type { AiMode } from "./control.js";
import { publicUser, selfUser } from "./data.js";
import { asObject, HttpError, json, optString, reqString, type Router } from "./http.js";

const AI_MODES: AiMode[] = ["ok", "error_mid_stream", "no_done", "json"];

const num = (o: Record<string, unknown>, key: string, min = 0): number | undefined => {
  const v = o[key];
  if (v === undefined) return undefined;
  if (typeof v !== "number" || !Number.isFinite(v) || v < min) throw new HttpError(422, `"${key}" must be a number >= ${min}`);
  return v;
};

/**
 * The control API drives the whole service (it resets the database, hands out sign-in codes
 * and the demo password), so it answers only the tests themselves: requests addressed to this
 * server by its own loopback name (no other Host, which a rebinding page would send), from no
 * other origin (the program's page included), and with JSON bodies (a form or a no-cors
 * request from a browser cannot send that type without a preflight, which it never gets).
 * Answers the refusal, or null.
 */
export function refuseTestRequest(
  headers: IncomingHttpHeaders,
  method: string,
  server: { host: string; port: number },
): HttpError | null {
  const names = new Set([server.host.includes(":") ? `[${server.host}]` : server.host, "localhost"]);
  const own = [...names].map((n) => `${n}:${server.port}`);
  const host = (headers.host ?? "").toLowerCase();
  if (!own.includes(host)) return new HttpError(403, "The test control API answers only its own address");
  const origin = headers.origin;
  if (origin !== undefined && origin !== `http://${host}`)
    return new HttpError(403, "The test control API answers only its own origin");
  const site = headers["sec-fetch-site"];
  if (site !== undefined && site !== "same-origin" && site !== "none")
    return new HttpError(403, "The test control API answers only its own origin");
  if (method === "OPTIONS") return new HttpError(403, "The test control API answers no cross-origin requests");
  if (method !== "GET" && method !== "HEAD") {
    const type = (headers["content-type"] ?? "").split(";")[0].trim().toLowerCase();
    if (type !== "application/json") return new HttpError(415, "The test control API takes only application/json requests");
  }
  return null;
}

/** "/__test/": run-time switches for tests. Mounted only with DEVSERVER_TEST=1. */
export function testRoutes(r: Router, s: Services): void {
  const user = (ref: unknown) => {
    if (typeof ref !== "string" || !ref) throw new HttpError(422, 'Give "user" (id, nickname or e-mail)');
    const u = s.data.findUser(ref);
    if (!u) throw new HttpError(404, `No user "${ref}"`);
    return u;
  };

  r.get("/__test/state", () =>
    json({
      readyz: s.control.readyz,
      ai: s.control.ai,
      updates: s.control.updates,
      access_ttl: s.auth.accessTtlSec,
      connections: s.gateway.connections(),
      demo_password: s.demoPassword,
    }),
  );

  r.post("/__test/reset", async () => {
    await s.reset();
    return json({ ok: true });
  });

  r.post("/__test/readyz", async (ctx) => {
    const b = asObject(await ctx.json());
    const c = s.control.readyz;
    if (b.reset === true) s.control.readyz = { status: "ready", httpStatus: 200, delayMs: 0, epoch: null, role: null, body: "json" };
    if (typeof b.ready === "boolean") c.status = b.ready ? "ready" : "starting";
    if (b.status !== undefined) c.status = reqString(b, "status", 64);
    c.httpStatus = num(b, "http_status", 100) ?? c.httpStatus;
    c.delayMs = num(b, "delay_ms") ?? c.delayMs;
    if (b.epoch !== undefined) c.epoch = b.epoch === null ? null : (num(b, "epoch", -Infinity) ?? null);
    if (b.role !== undefined) c.role = b.role === null ? null : reqString(b, "role", 64);
    if (b.body !== undefined) c.body = b.body === "invalid" ? "invalid" : "json";
    return json(s.control.readyz);
  });

  // {path, status, method?, detail?, body?, count?, delay_ms?}; a path ending in "*" is a prefix.
  r.post("/__test/fail", async (ctx) => {
    const b = asObject(await ctx.json());
    const path = reqString(b, "path", 500);
    const status = num(b, "status", 100);
    if (status === undefined || status > 599) throw new HttpError(422, '"status" must be an HTTP status');
    const detail = optString(b, "detail", 1000);
    s.control.addRule({
      method: (optString(b, "method", 10) ?? "*").toUpperCase(),
      path,
      status,
      body: b.body !== undefined ? b.body : { detail: detail ?? "Injected failure" },
      remaining: num(b, "count", 1) ?? null,
      delayMs: num(b, "delay_ms") ?? 0,
    });
    return json({ ok: true });
  });

  r.post("/__test/fail/clear", () => {
    s.control.clearRules();
    return json({ ok: true });
  });

  r.get("/__test/requests", (ctx) => {
    const since = ctx.query.get("since");
    return json({
      requests: s.control.requests({
        path: ctx.query.get("path") ?? undefined,
        method: ctx.query.get("method")?.toUpperCase() ?? undefined,
        since: since ? Number(since) : undefined,
      }),
    });
  });

  r.post("/__test/requests/clear", () => {
    s.control.clearRequests();
    return json({ ok: true });
  });

  r.get("/__test/gateway/connections", () => json({ connections: s.gateway.connections() }));

  r.post("/__test/gateway/fault", async (ctx) => {
    const b = asObject(await ctx.json());
    const code = num(b, "code", 4000);
    if (code === undefined) throw new HttpError(422, 'Give "code"');
    return json({ sent: s.gateway.faultUser(user(b.user).id, code, optString(b, "message", 500)) });
  });

  // A message from another account: {from, channel_id | to, content, reply_to_id?}
  r.post("/__test/gateway/message", async (ctx) => {
    const b = asObject(await ctx.json());
    const from = user(b.from);
    const content = reqString(b, "content", 100_000);
    let channelId = optString(b, "channel_id", 64);
    if (!channelId) {
      if (b.to === undefined) throw new HttpError(422, 'Give "channel_id" or "to"');
      const to = user(b.to);
      const { channel, created } = s.data.openDm(from.id, to.id);
      if (created) {
        s.gateway.dispatch([from.id], "DM_CREATE", s.data.dm(channel, from.id));
        s.gateway.dispatch([to.id], "DM_CREATE", s.data.dm(channel, to.id));
      }
      channelId = channel.id;
    }
    const { channel, audience } = s.data.access(from.id, channelId);
    const msg = s.data.createMessage(from.id, channel, content, optString(b, "reply_to_id", 64) ?? null, null);
    const sent = s.gateway.dispatch(audience, "MESSAGE_CREATE", msg);
    return json({ message: msg, sent });
  });

  // Any event to a user's links: {user, t, d}
  r.post("/__test/gateway/dispatch", async (ctx) => {
    const b = asObject(await ctx.json());
    return json({ sent: s.gateway.dispatch([user(b.user).id], reqString(b, "t", 64), b.d ?? null) });
  });

  r.post("/__test/sessions/revoke", async (ctx) => {
    const u = user(asObject(await ctx.json()).user);
    const ids = s.auth.liveSessionIds(u.id);
    s.auth.revokeSessions(ids);
    return json({ revoked: ids.length });
  });

  r.post("/__test/ai", async (ctx) => {
    const b = asObject(await ctx.json());
    const c = s.control.ai;
    if (b.mode !== undefined) {
      if (!AI_MODES.includes(b.mode as AiMode)) throw new HttpError(422, `"mode" is one of ${AI_MODES.join(", ")}`);
      c.mode = b.mode as AiMode;
    }
    if (typeof b.available === "boolean") c.available = b.available;
    if (b.limit !== undefined) c.limit = b.limit === null ? null : (num(b, "limit") ?? null);
    if (b.chunk_ms !== undefined) c.chunkMs = b.chunk_ms === null ? null : (num(b, "chunk_ms") ?? null);
    if (b.answer !== undefined) c.answer = b.answer === null ? null : reqString(b, "answer", 100_000);
    if (b.reset_usage === true) s.db.prepare("DELETE FROM ai_usage").run();
    return json(c);
  });

  r.post("/__test/access-ttl", async (ctx) => {
    const seconds = num(asObject(await ctx.json()), "seconds", 1);
    if (seconds === undefined) throw new HttpError(422, 'Give "seconds"');
    s.auth.accessTtlSec = Math.floor(seconds);
    return json({ access_ttl: s.auth.accessTtlSec });
  });

  r.post("/__test/updates", async (ctx) => {
    const b = asObject(await ctx.json());
    if (typeof b.chunked === "boolean") s.control.updates.chunked = b.chunked;
    return json(s.control.updates);
  });

  r.get("/__test/mail", (ctx) => {
    const to = ctx.query.get("to");
    const rows = to
      ? s.db.prepare("SELECT * FROM mail WHERE to_addr = ? COLLATE NOCASE ORDER BY id").all(to)
      : s.db.prepare("SELECT * FROM mail ORDER BY id").all();
    return json({ mail: rows });
  });

  r.post("/__test/users", async (ctx) => {
    const b = asObject(await ctx.json());
    const u = await s.auth.createUser({
      email: reqString(b, "email", 254),
      username: reqString(b, "username", 32),
      password: reqString(b, "password", 256),
      displayName: optString(b, "display_name", 64),
    });
    if (typeof b.guild_id === "string" && s.data.guildRow(b.guild_id)) s.data.addMember(b.guild_id, u.id);
    return json(selfUser(u));
  });

  // A browser sign-in token for a user, without the account pages.
  r.post("/__test/login-code", async (ctx) => {
    const u = user(asObject(await ctx.json()).user);
    return json({ token: s.auth.createLoginCode(u.id), user: publicUser(u) });
  });
}
