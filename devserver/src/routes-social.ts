import type { Services } from "./server.js";
import { asObject, HttpError, json, optString, reqString, type Ctx, type Router } from "./http.js";

const SUPPORT_TEXT_MAX = 10_000;
const ERROR_LOG_MAX = 200_000;

interface ActivityRow {
  user_id: string;
  game: string | null;
  started_at: number | null;
  status_emoji: string | null;
  status_text: string | null;
}

/** What contacts are doing, and the user's posts to support. */
export function socialRoutes(r: Router, s: Services): void {
  const bearer = (ctx: Ctx) => s.auth.require(ctx.req.headers.authorization);

  // Only people who share a guild or a DM with the caller: activity is not public.
  r.get("/api/v1/activities", (ctx) => {
    const { user } = bearer(ctx);
    const contacts = s.data.contacts(user.id);
    const out: Record<string, Omit<ActivityRow, "user_id">> = {};
    if (contacts.length === 0) return json(out);
    const rows = s.db
      .prepare(`SELECT * FROM activities WHERE user_id IN (${contacts.map(() => "?").join(",")})`)
      .all(...contacts) as ActivityRow[];
    for (const { user_id, ...rest } of rows) out[user_id] = rest;
    return json(out);
  });

  const post = (kind: "bug_report" | "message") => async (ctx: Ctx) => {
    const { user } = bearer(ctx);
    const body = asObject(await ctx.json());
    const text = reqString(body, "text", SUPPORT_TEXT_MAX).trim();
    if (!text) throw new HttpError(422, 'Field "text" is required');
    const version = optString(body, "version", 64) ?? null;
    const errorLog = kind === "bug_report" ? (optString(body, "error_log", ERROR_LOG_MAX) ?? null) : null;
    const createdAt = Date.now();
    const { lastInsertRowid } = s.db
      .prepare("INSERT INTO support_posts (user_id, kind, text, version, error_log, created_at) VALUES (?, ?, ?, ?, ?, ?)")
      .run(user.id, kind, text, version, errorLog, createdAt);
    return { status: 201, json: { id: String(lastInsertRowid), kind, created_at: new Date(createdAt).toISOString() } };
  };
  r.post("/api/v1/support/bug-reports", post("bug_report"));
  r.post("/api/v1/support/messages", post("message"));
}
