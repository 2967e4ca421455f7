// The server assistant: "/api/v1/ai/chat" answered as an event stream, with the daily quota
// the service reports along the way.
import { api, currentApiBase } from "@shell/session/api";
import { useAuthStore } from "@shell/session/session";
import { applyRemaining, useAiStatusStore } from "./aiStatusStore";
import { dataPayload, forEachLine, parseEventObject } from "./sse";
import { AI_ERROR_TEXTS, EMPTY_ANSWER_TEXT, isAiErrorCode, type AiErrorCode } from "./texts";

export interface ChatTurn {
  role: "user" | "assistant" | "system";
  content: string;
}

export interface ServerAiResult {
  ok: boolean;
  code?: AiErrorCode;
  text: string;
  remaining?: number;
}

export interface ServerAiOptions {
  context?: string;
  /** Receives the whole answer so far, each time it grows. */
  onDelta?: (answer: string) => void;
}

export const CHAT_PATH = "/api/v1/ai/chat";
export const STATUS_PATH = "/api/v1/ai/status";
export const DEFAULT_MAX_HISTORY = 12;
export const HISTORY_CONTENT_MAX = 4000;
export const CONTEXT_MAX = 8000;
export const NETWORK_RETRY_MS = 600;

export function aiErrorCode(status: number, body: unknown): AiErrorCode {
  const code =
    body !== null && typeof body === "object" ? (body as { code?: unknown }).code : undefined;
  if (isAiErrorCode(code)) return code;
  if (status === 429) return "daily_limit";
  if (status === 404 || status === 405) return "not_supported";
  if (status === 504) return "upstream_timeout";
  if (status === 503) return "ai_unavailable";
  return "upstream_error";
}

/** Non-blank turns, each cut, the last N, starting with a user turn where possible. */
export function trimHistory(history: readonly ChatTurn[], maxHistory: number): ChatTurn[] {
  const out = history
    .filter((m) => typeof m.content === "string" && m.content.trim() !== "")
    .map((m) => ({ role: m.role, content: m.content.slice(0, HISTORY_CONTENT_MAX) }))
    .slice(-Math.max(1, maxHistory));
  while (out.length > 1 && out[0]?.role !== "user") out.shift();
  return out;
}

const failure = (code: AiErrorCode): ServerAiResult => ({
  ok: false,
  code,
  text: AI_ERROR_TEXTS[code],
});
const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

function send(body: string): Promise<Response> {
  const headers: Record<string, string> = {
    "Content-Type": "application/json",
    Accept: "text/event-stream",
  };
  const token = useAuthStore.getState().accessToken;
  if (token) headers.Authorization = `Bearer ${token}`;
  return fetch(currentApiBase() + CHAT_PATH, { method: "POST", headers, body });
}

async function sendRetrying(body: string): Promise<Response | null> {
  try {
    return await send(body);
  } catch {
    await sleep(NETWORK_RETRY_MS);
  }
  try {
    return await send(body);
  } catch {
    return null;
  }
}

async function jsonOrNull(res: Response): Promise<unknown> {
  try {
    return (await res.json()) as unknown;
  } catch {
    return null;
  }
}

export async function serverAiChat(
  history: readonly ChatTurn[],
  options: ServerAiOptions = {},
): Promise<ServerAiResult> {
  const maxHistory = useAiStatusStore.getState().status?.max_history;
  const messages = trimHistory(
    history,
    typeof maxHistory === "number" && maxHistory > 0 ? maxHistory : DEFAULT_MAX_HISTORY,
  );
  if (messages.length === 0 || messages[messages.length - 1]?.role !== "user") {
    return failure("upstream_error");
  }
  const body = JSON.stringify({
    messages,
    context: (options.context ?? "").slice(-CONTEXT_MAX),
    stream: true,
  });

  let res = await sendRetrying(body);
  if (res?.status === 401) {
    // The REST client's own 401 handling renews the session; only that side effect counts.
    await api.get(STATUS_PATH).catch(() => undefined);
    try {
      res = await send(body);
    } catch {
      res = null;
    }
  }
  if (!res) return failure("network");

  if (!res.ok) {
    const code = aiErrorCode(res.status, await jsonOrNull(res));
    if (code === "daily_limit") applyRemaining(0);
    return failure(code);
  }

  const type = res.headers.get("Content-Type") ?? "";
  if (!type.includes("event-stream") || !res.body) {
    const answer = (await jsonOrNull(res)) as { reply?: unknown; remaining?: unknown } | null;
    if (answer === null || typeof answer !== "object") return failure("upstream_error");
    applyRemaining(answer.remaining);
    if (typeof answer.reply !== "string" || answer.reply === "") return failure("upstream_error");
    const result: ServerAiResult = { ok: true, text: answer.reply };
    if (typeof answer.remaining === "number") result.remaining = answer.remaining;
    return result;
  }

  return readAnswerStream(res.body, options.onDelta);
}

/** The event stream of one answer: deltas, then "done" or "error". */
export async function readAnswerStream(
  body: ReadableStream<Uint8Array>,
  onDelta?: (answer: string) => void,
): Promise<ServerAiResult> {
  let answer = "";
  let result: ServerAiResult | null = null;
  try {
    await forEachLine(body, (line) => {
      const payload = dataPayload(line);
      const event = payload === null ? null : parseEventObject(payload);
      if (!event) return;
      if (typeof event.delta === "string") {
        answer += event.delta;
        onDelta?.(answer);
        return;
      }
      if (event.done === true) {
        applyRemaining(event.remaining);
        result = { ok: true, text: answer.trim() || EMPTY_ANSWER_TEXT };
        if (typeof event.remaining === "number") result.remaining = event.remaining;
        return "stop";
      }
      if (event.error === true) {
        const code = aiErrorCode(502, event);
        result = answer.trim()
          ? { ok: true, text: `${answer.trim()}\n\n${AI_ERROR_TEXTS[code]}` }
          : failure(code);
        return "stop";
      }
    });
  } catch {
    if (result) return result;
    return answer.trim()
      ? { ok: true, text: `${answer.trim()}\n\n${AI_ERROR_TEXTS.network}` }
      : failure("network");
  }
  if (result) return result;
  return answer.trim() ? { ok: true, text: answer.trim() } : failure("upstream_error");
}
