import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAuthStore } from "@shell/session/session";
import { useSettingsStore } from "@shell/settings/settings";
import { useAiStatusStore, type AiStatus } from "./aiStatusStore";
import { aiErrorCode, serverAiChat, trimHistory, type ChatTurn } from "./serverChat";
import { AI_ERROR_TEXTS } from "./texts";
import { jsonResponse, sseResponse } from "./testSupport";

const API = "http://api.test";
const STATUS: AiStatus = {
  available: true,
  limit: 10,
  used: 2,
  remaining: 8,
  max_history: 12,
  resets_at: "2030-01-01T21:00:00Z",
  model: "tovrin-demo",
};
const ASK: ChatTurn[] = [{ role: "user", content: "вопрос" }];

let fetchMock: ReturnType<typeof vi.fn>;

function answer(...responses: (Response | Error)[]) {
  for (const r of responses) {
    if (r instanceof Error) fetchMock.mockRejectedValueOnce(r);
    else fetchMock.mockResolvedValueOnce(r);
  }
}

function requestBody(i = 0): { messages: ChatTurn[]; context: string; stream: boolean } {
  return JSON.parse(String((fetchMock.mock.calls[i]![1] as RequestInit).body));
}

beforeEach(() => {
  fetchMock = vi.fn();
  vi.stubGlobal("fetch", fetchMock);
  useSettingsStore.setState({ apiBase: API });
  useAuthStore.setState({ accessToken: "acc", refreshToken: "ref" });
  useAiStatusStore.setState({ status: { ...STATUS }, loaded: true });
});

afterEach(() => {
  vi.useRealTimers();
});

describe("aiErrorCode", () => {
  it.each([
    { status: 429, body: null, code: "daily_limit" },
    { status: 429, body: { code: "rate_limited" }, code: "rate_limited" },
    { status: 404, body: { detail: "Not Found" }, code: "not_supported" },
    { status: 405, body: null, code: "not_supported" },
    { status: 504, body: null, code: "upstream_timeout" },
    { status: 503, body: null, code: "ai_unavailable" },
    { status: 503, body: { code: "upstream_busy" }, code: "upstream_busy" },
    { status: 500, body: null, code: "upstream_error" },
    { status: 422, body: { code: "bad_request" }, code: "upstream_error" },
    { status: 502, body: { code: "toString" }, code: "upstream_error" },
    { status: 502, body: { code: 429 }, code: "upstream_error" },
    { status: 200, body: "daily_limit", code: "upstream_error" },
  ])("$status with $body → $code", ({ status, body, code }) => {
    expect(aiErrorCode(status, body)).toBe(code);
  });
});

describe("trimHistory", () => {
  const u = (content: string): ChatTurn => ({ role: "user", content });
  const a = (content: string): ChatTurn => ({ role: "assistant", content });
  it.each([
    {
      name: "leading assistant turns go",
      history: [a("x"), a("y"), u("q")],
      max: 12,
      out: [u("q")],
    },
    { name: "one assistant turn stays", history: [a("x")], max: 12, out: [a("x")] },
    { name: "blank turns go", history: [u("  "), a(""), u("q")], max: 12, out: [u("q")] },
    {
      name: "the last N, then a user leads",
      history: [u("1"), a("2"), u("3"), a("4"), u("5")],
      max: 4,
      out: [u("3"), a("4"), u("5")],
    },
    {
      name: "contents are cut",
      history: [u("я".repeat(5000))],
      max: 12,
      out: [u("я".repeat(4000))],
    },
  ])("$name", ({ history, max, out }) => {
    expect(trimHistory(history, max)).toEqual(out);
  });
});

describe("serverAiChat request", () => {
  it("posts the trimmed history, the last 8000 characters of context and stream: true", async () => {
    useAiStatusStore.setState({ status: { ...STATUS, max_history: 2 } });
    answer(sseResponse([{ done: true }]));
    const context = "к".repeat(100) + "x".repeat(8000);
    await serverAiChat(
      [
        { role: "user", content: "старый" },
        { role: "assistant", content: "ответ" },
        { role: "user", content: "новый" },
      ],
      { context },
    );
    const [url, init] = fetchMock.mock.calls[0]! as [string, RequestInit];
    expect(url).toBe(`${API}/api/v1/ai/chat`);
    expect(init.method).toBe("POST");
    expect(init.headers).toEqual({
      "Content-Type": "application/json",
      Accept: "text/event-stream",
      Authorization: "Bearer acc",
    });
    expect(requestBody()).toEqual({
      messages: [{ role: "user", content: "новый" }],
      context: "x".repeat(8000),
      stream: true,
    });
  });

  it("sends no Authorization header without a token, and an empty context", async () => {
    useAuthStore.setState({ accessToken: null });
    useAiStatusStore.setState({ status: null });
    answer(sseResponse([{ done: true }]));
    await serverAiChat(ASK);
    expect((fetchMock.mock.calls[0]![1] as RequestInit).headers).not.toHaveProperty(
      "Authorization",
    );
    expect(requestBody().context).toBe("");
  });

  it.each([
    { name: "nothing left", history: [{ role: "user", content: " " }] as ChatTurn[] },
    {
      name: "last turn not the user's",
      history: [{ role: "assistant", content: "x" }] as ChatTurn[],
    },
  ])("$name: upstream_error without a request", async ({ history }) => {
    expect(await serverAiChat(history)).toEqual({
      ok: false,
      code: "upstream_error",
      text: AI_ERROR_TEXTS.upstream_error,
    });
    expect(fetchMock).not.toHaveBeenCalled();
  });
});

describe("serverAiChat event stream", () => {
  it.each([
    {
      name: "deltas and done",
      events: [{ delta: " При" }, { delta: "вет 🎮 " }, { done: true, remaining: 5 }],
      result: { ok: true, text: "Привет 🎮", remaining: 5 },
    },
    {
      name: "done with no text",
      events: [{ done: true }],
      result: { ok: true, text: "(пустой ответ)" },
    },
    {
      name: "deltas then an error",
      events: [{ delta: "Часть" }, { error: true }],
      result: { ok: true, text: `Часть\n\n${AI_ERROR_TEXTS.upstream_error}` },
    },
    {
      name: "an error with its code and no text",
      events: [{ error: true, code: "upstream_busy" }],
      result: { ok: false, code: "upstream_busy", text: AI_ERROR_TEXTS.upstream_busy },
    },
    {
      name: "ends without done after deltas",
      events: [{ delta: " ответ " }],
      result: { ok: true, text: "ответ" },
    },
    {
      name: "ends with nothing",
      events: [": stream open\n\n"],
      result: { ok: false, code: "upstream_error", text: AI_ERROR_TEXTS.upstream_error },
    },
    {
      name: "junk lines are dropped",
      events: ["data: [1]\n", "data: {oops\n", "event: x\n", { delta: "ok" }, { done: true }],
      result: { ok: true, text: "ok" },
    },
    {
      name: "nothing after done is read",
      events: [{ delta: "a" }, { done: true }, { delta: "b" }],
      result: { ok: true, text: "a" },
    },
  ])("$name", async ({ events, result }) => {
    answer(sseResponse(events));
    const deltas: string[] = [];
    expect(await serverAiChat(ASK, { onDelta: (t) => deltas.push(t) })).toEqual(result);
    // onDelta sees the whole answer so far, for every delta before the stream's end.
    const objects = (events as unknown[]).filter(
      (e): e is Record<string, unknown> => typeof e === "object" && e !== null,
    );
    const end = objects.findIndex((e) => e.done === true || e.error === true);
    const pieces = (end < 0 ? objects : objects.slice(0, end)).map((e) => String(e.delta));
    expect(deltas).toEqual(pieces.map((_, i) => pieces.slice(0, i + 1).join("")));
  });

  it("a last line without LF is not read", async () => {
    answer(sseResponse([{ delta: "x" }], { tail: 'data: {"done":true,"remaining":1}' }));
    expect(await serverAiChat(ASK)).toEqual({ ok: true, text: "x" });
    expect(useAiStatusStore.getState().status?.remaining).toBe(8);
  });

  it.each([
    {
      name: "after text",
      events: [{ delta: "начало" }],
      failAfter: 2,
      result: { ok: true, text: `начало\n\n${AI_ERROR_TEXTS.network}` },
    },
    {
      name: "before any text",
      events: [{ delta: "x" }],
      failAfter: 0,
      result: { ok: false, code: "network", text: AI_ERROR_TEXTS.network },
    },
  ])("a read error $name", async ({ events, failAfter, result }) => {
    answer(sseResponse(events, { failAfter }));
    expect(await serverAiChat(ASK)).toEqual(result);
  });

  it("done's remaining count updates the stored status", async () => {
    answer(sseResponse([{ delta: "a" }, { done: true, remaining: 3 }]));
    await serverAiChat(ASK);
    expect(useAiStatusStore.getState().status).toMatchObject({ remaining: 3, used: 7, limit: 10 });
  });
});

describe("serverAiChat other answers", () => {
  it.each([
    { name: "404", res: () => jsonResponse({ detail: "Not Found" }, 404), code: "not_supported" },
    {
      name: "503 with code",
      res: () => jsonResponse({ code: "ai_unavailable" }, 503),
      code: "ai_unavailable",
    },
    {
      name: "500 not JSON",
      res: () => new Response("oops", { status: 500 }),
      code: "upstream_error",
    },
  ])("$name → $code", async ({ res, code }) => {
    answer(res());
    expect(await serverAiChat(ASK)).toMatchObject({ ok: false, code });
  });

  it("429 with no body: daily_limit, and the stored quota is spent", async () => {
    answer(new Response(null, { status: 429 }));
    expect(await serverAiChat(ASK)).toEqual({
      ok: false,
      code: "daily_limit",
      text: AI_ERROR_TEXTS.daily_limit,
    });
    expect(useAiStatusStore.getState().status).toMatchObject({ remaining: 0, used: 10 });
  });

  it.each([
    {
      name: "a reply",
      body: { reply: "Ответ", remaining: 4 },
      result: { ok: true, text: "Ответ", remaining: 4 },
    },
    {
      name: "an empty reply",
      body: { reply: "", remaining: 4 },
      result: { ok: false, code: "upstream_error", text: AI_ERROR_TEXTS.upstream_error },
    },
    {
      name: "not JSON",
      body: "<html>",
      result: { ok: false, code: "upstream_error", text: AI_ERROR_TEXTS.upstream_error },
    },
  ])("a JSON answer: $name", async ({ body, result }) => {
    answer(jsonResponse(body));
    expect(await serverAiChat(ASK)).toEqual(result);
  });
});

describe("serverAiChat retries", () => {
  it("one retry 600 ms after a network failure", async () => {
    vi.useFakeTimers();
    answer(new TypeError("Failed to fetch"), sseResponse([{ delta: "ok" }, { done: true }]));
    const pending = serverAiChat(ASK);
    await vi.advanceTimersByTimeAsync(599);
    expect(fetchMock).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(await pending).toEqual({ ok: true, text: "ok" });
    expect(fetchMock).toHaveBeenCalledTimes(2);
  });

  it("a second network failure is the network failure", async () => {
    vi.useFakeTimers();
    answer(new TypeError("Failed to fetch"), new TypeError("Failed to fetch"));
    const pending = serverAiChat(ASK);
    await vi.advanceTimersByTimeAsync(600);
    expect(await pending).toMatchObject({ ok: false, code: "network" });
    expect(fetchMock).toHaveBeenCalledTimes(2);
  });

  it("401: the status call renews the session, then one more request is final", async () => {
    fetchMock.mockImplementation(async (url: string, init?: RequestInit) => {
      const auth = new Headers(init?.headers).get("Authorization");
      if (url.endsWith("/api/v1/auth/refresh")) {
        return jsonResponse({
          access_token: "acc2",
          refresh_token: "ref2",
          user_id: "1",
          username: "u",
        });
      }
      if (auth !== "Bearer acc2") return jsonResponse({ detail: "Token expired" }, 401);
      if (url.endsWith("/api/v1/ai/status")) return jsonResponse(STATUS);
      return sseResponse([{ delta: "после входа" }, { done: true }]);
    });
    expect(await serverAiChat(ASK)).toEqual({ ok: true, text: "после входа" });
    const paths = fetchMock.mock.calls.map((c) => new URL(c[0] as string).pathname);
    expect(paths).toEqual([
      "/api/v1/ai/chat",
      "/api/v1/ai/status",
      "/api/v1/auth/refresh",
      "/api/v1/ai/status",
      "/api/v1/ai/chat",
    ]);
  });

  it("401 twice: the second answer is final", async () => {
    fetchMock.mockImplementation(async (url: string) =>
      url.endsWith("/auth/refresh")
        ? jsonResponse({ detail: "bad" }, 400)
        : jsonResponse({ detail: "Invalid token" }, 401),
    );
    expect(await serverAiChat(ASK)).toMatchObject({ ok: false, code: "upstream_error" });
    const chats = fetchMock.mock.calls.filter((c) => String(c[0]).endsWith("/ai/chat"));
    expect(chats).toHaveLength(2);
  });
});
