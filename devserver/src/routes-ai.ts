import type { Services } from "./server.js";
import { asObject, HttpError, json, type Router } from "./http.js";

export const AI_MODEL = "tovrin-demo";
export const AI_MAX_HISTORY = 12;
const MSK_OFFSET_MS = 3 * 3600 * 1000;
const CHUNK_CHARS = 16;

/** The quota day runs from midnight to midnight Moscow time (UTC+3, no daylight saving). */
export function quotaDay(now = Date.now()): { day: string; resetsAt: string } {
  const msk = new Date(now + MSK_OFFSET_MS);
  const day = msk.toISOString().slice(0, 10);
  const nextMidnightMsk = Date.UTC(msk.getUTCFullYear(), msk.getUTCMonth(), msk.getUTCDate() + 1) - MSK_OFFSET_MS;
  return { day, resetsAt: new Date(nextMidnightMsk).toISOString() };
}

export function cannedAnswer(question: string): string {
  const q = question.replace(/\s+/g, " ").trim().slice(0, 200);
  return `Привет! Я Tovrin — тестовый ИИ-помощник. Ваш вопрос: «${q}». Этот ответ заготовлен заранее и приходит по частям.`;
}

/** Chunks of about CHUNK_CHARS characters, never splitting a character. */
export function answerChunks(answer: string): string[] {
  const chars = Array.from(answer);
  const out: string[] = [];
  for (let i = 0; i < chars.length; i += CHUNK_CHARS) out.push(chars.slice(i, i + CHUNK_CHARS).join(""));
  return out;
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

export function aiRoutes(r: Router, s: Services): void {
  const limit = () => s.control.ai.limit ?? s.cfg.aiDailyLimit;
  const used = (userId: string, day: string) =>
    (s.db.prepare("SELECT count FROM ai_usage WHERE user_id = ? AND day = ?").get(userId, day) as { count: number } | undefined)
      ?.count ?? 0;

  r.get("/api/v1/ai/status", (ctx) => {
    const { user } = s.auth.require(ctx.req.headers.authorization);
    const { day, resetsAt } = quotaDay();
    const n = used(user.id, day);
    return json({
      available: s.control.ai.available,
      limit: limit(),
      used: n,
      remaining: Math.max(0, limit() - n),
      max_history: AI_MAX_HISTORY,
      resets_at: resetsAt,
      model: AI_MODEL,
    });
  });

  r.post("/api/v1/ai/chat", async (ctx) => {
    const { user } = s.auth.require(ctx.req.headers.authorization);
    const body = asObject(await ctx.json());
    const messages = body.messages;
    if (!Array.isArray(messages) || messages.length === 0) {
      throw new HttpError(422, 'Field "messages" must be a non-empty list', { code: "bad_request" });
    }
    for (const m of messages) {
      if (!m || typeof m !== "object" || typeof m.role !== "string" || typeof m.content !== "string") {
        throw new HttpError(422, "Each message needs a role and a content", { code: "bad_request" });
      }
    }
    const last = messages[messages.length - 1] as { role: string; content: string };
    if (last.role !== "user") throw new HttpError(422, "The last message must come from the user", { code: "bad_request" });
    if (!s.control.ai.available) throw new HttpError(503, "Tovrin AI временно недоступен", { code: "ai_unavailable" });

    const { day } = quotaDay();
    const remaining = s.db.transaction(() => {
      const n = used(user.id, day);
      if (n >= limit()) return -1;
      s.db
        .prepare(
          `INSERT INTO ai_usage (user_id, day, count) VALUES (?, ?, 1)
           ON CONFLICT (user_id, day) DO UPDATE SET count = count + 1`,
        )
        .run(user.id, day);
      return limit() - n - 1;
    }).immediate();
    if (remaining < 0) throw new HttpError(429, "Лимит вопросов на сегодня исчерпан", { code: "daily_limit", remaining: 0 });

    const answer = s.control.ai.answer ?? cannedAnswer(last.content);
    const accept = String(ctx.req.headers.accept ?? "");
    const mode = s.control.ai.mode;
    if (mode === "json" || body.stream === false || !accept.includes("text/event-stream")) {
      return json({ reply: answer, remaining, model: AI_MODEL });
    }

    const res = ctx.res;
    res.writeHead(200, {
      ...ctx.baseHeaders,
      "Content-Type": "text/event-stream; charset=utf-8",
      "Cache-Control": "no-cache, no-store",
      Connection: "keep-alive",
      "X-Accel-Buffering": "no",
    });
    let closed = false;
    res.on("close", () => (closed = true));
    const chunkMs = s.control.ai.chunkMs ?? s.cfg.aiChunkMs;
    // Each event goes out in two writes split at its middle byte, often inside a character,
    // so readers that decode per network chunk are exercised.
    const event = async (payload: unknown) => {
      const bytes = Buffer.from(`data: ${JSON.stringify(payload)}\n\n`);
      const mid = Math.floor(bytes.length / 2);
      res.write(bytes.subarray(0, mid));
      if (chunkMs > 0) await sleep(Math.min(chunkMs, 5));
      res.write(bytes.subarray(mid));
    };
    res.write(": stream open\n\n");
    const chunks = answerChunks(answer);
    const upto = mode === "error_mid_stream" ? Math.ceil(chunks.length / 2) : chunks.length;
    for (let i = 0; i < upto && !closed; i++) {
      if (chunkMs > 0) await sleep(chunkMs);
      await event({ delta: chunks[i] });
    }
    if (!closed) {
      if (mode === "error_mid_stream") await event({ error: true, code: "upstream_error", detail: "upstream failed" });
      else if (mode !== "no_done") await event({ done: true, remaining, model: AI_MODEL });
    }
    res.end();
    return { handled: true };
  });
}
