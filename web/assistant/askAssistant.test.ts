import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  FakeIpc,
  installFakeIpc,
  removeFakeIpc,
  type Call,
  type Reply,
} from "@framework/testing/fakeIpc";
import { useAuthStore } from "@shell/session/session";
import { useSettingsStore } from "@shell/settings/settings";
import { askAssistant } from "./askAssistant";
import { useAiStatusStore } from "./aiStatusStore";
import { useLocalLlmStatusStore } from "./localLlmStatusStore";
import { AI_ERROR_TEXTS, EMPTY_QUESTION_TEXT } from "./texts";
import { jsonResponse, sseResponse } from "./testSupport";

const API = "http://api.test";
const READY = {
  state: "ready",
  message: "Tovrin готов",
  agent_dir: "/agent",
  port: 18790,
  mode: "agent",
  model: "m",
};

let fetchMock: ReturnType<typeof vi.fn>;

beforeEach(() => {
  fetchMock = vi.fn();
  vi.stubGlobal("fetch", fetchMock);
  useSettingsStore.setState({ apiBase: API, aiMode: undefined, tovrinAgentPath: " /agent " });
  useAuthStore.setState({ accessToken: "acc" });
  useAiStatusStore.setState({ status: null, loaded: false });
  useLocalLlmStatusStore.setState({ status: null });
});

afterEach(() => {
  removeFakeIpc();
});

type Outcome = "ok" | "404" | "503" | "429";

function serverAnswer(outcome: Outcome): Response {
  if (outcome === "ok")
    return sseResponse([{ delta: "ответ сервера" }, { done: true, remaining: 3 }]);
  if (outcome === "404") return jsonResponse({ detail: "Not Found" }, 404);
  if (outcome === "503") return jsonResponse({ detail: "off", code: "ai_unavailable" }, 503);
  return jsonResponse({ detail: "limit", code: "daily_limit" }, 429);
}

function routeFetch(outcome: Outcome) {
  fetchMock.mockImplementation(async (url: string) => {
    if (url === `${API}/api/v1/ai/chat`) return serverAnswer(outcome);
    if (url === "http://127.0.0.1:1234/v1/chat/completions") {
      return jsonResponse({ choices: [{ message: { content: " [OK] ответ LM Studio " } }] });
    }
    throw new TypeError(`unexpected ${url}`);
  });
}

function nativeHost(call: Call): Reply {
  if (call.cmd === "tovrin_llm_status") return { ok: READY };
  if (call.cmd === "tovrin_llm_stream") return { ok: "[OK] ответ моста" };
  return { err: `Command ${call.cmd} not found` };
}

describe("askAssistant routing", () => {
  const NATIVE = "ответ моста";
  const LMSTUDIO = "ответ LM Studio";
  const SERVER = "ответ сервера";
  type Row = { mode?: "local" | "server"; shell: boolean; outcome: Outcome; answer: string };
  const rows: Row[] = [];
  for (const mode of [undefined, "server"] as const) {
    for (const shell of [true, false]) {
      rows.push({ mode, shell, outcome: "ok", answer: SERVER });
      rows.push({ mode, shell, outcome: "429", answer: AI_ERROR_TEXTS.daily_limit });
      rows.push({
        mode,
        shell,
        outcome: "404",
        answer: shell ? NATIVE : AI_ERROR_TEXTS.not_supported,
      });
      rows.push({
        mode,
        shell,
        outcome: "503",
        answer: shell ? NATIVE : AI_ERROR_TEXTS.ai_unavailable,
      });
    }
  }
  for (const shell of [true, false]) {
    rows.push({ mode: "local", shell, outcome: "ok", answer: shell ? NATIVE : LMSTUDIO });
  }

  it.each(rows)(
    "mode $mode, desktop $shell, server $outcome",
    async ({ mode, shell, outcome, answer }) => {
      useSettingsStore.setState({ aiMode: mode });
      routeFetch(outcome);
      const ipc = shell ? installFakeIpc(nativeHost) : undefined;
      expect(await askAssistant("!tovrin как дела?")).toBe(answer);
      const askedServer = fetchMock.mock.calls.some((c) => String(c[0]).startsWith(API));
      expect(askedServer).toBe(mode !== "local");
      if (ipc && answer === NATIVE) {
        expect(ipc.lastCall("tovrin_llm_stream").args).toMatchObject({
          prompt: "как дела?",
          context: "",
          agentDir: "/agent",
        });
      }
    },
  );

  it("options.mode local skips the server even in the server mode", async () => {
    useSettingsStore.setState({ aiMode: "server" });
    routeFetch("ok");
    installFakeIpc(nativeHost);
    expect(await askAssistant("вопрос", undefined, { mode: "local" })).toBe("ответ моста");
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it("the server gets the history followed by the question", async () => {
    routeFetch("ok");
    await askAssistant("!TOVRIN  ещё", undefined, {
      history: [
        { role: "user", content: "раньше" },
        { role: "assistant", content: "ответ" },
      ],
      context: "контекст",
    });
    const body = JSON.parse(String((fetchMock.mock.calls[0]![1] as RequestInit).body));
    expect(body.messages).toEqual([
      { role: "user", content: "раньше" },
      { role: "assistant", content: "ответ" },
      { role: "user", content: "ещё" },
    ]);
    expect(body.context).toBe("контекст");
  });

  it.each(["!tovrin", "!TOVRIN   ", "  ", "!Tovrin\n"])(
    "%j is the empty question",
    async (text) => {
      expect(await askAssistant(text)).toBe(EMPTY_QUESTION_TEXT);
      expect(fetchMock).not.toHaveBeenCalled();
    },
  );
});

describe("local assistant in the desktop shell", () => {
  let ipc: FakeIpc;

  beforeEach(() => {
    useSettingsStore.setState({ aiMode: "local" });
    ipc = installFakeIpc((call) => {
      if (call.cmd === "tovrin_llm_status") return { ok: READY };
      return { later: true };
    });
  });

  async function streamCall(): Promise<{ call: Call; channel: number }> {
    const call = await vi.waitFor(() => ipc.lastCall("tovrin_llm_stream"));
    return { call, channel: FakeIpc.channelId(call.args.onEvent) };
  }

  it("streams deltas without the [OK] mark, starts the model first and checks it after", async () => {
    const deltas: string[] = [];
    const statuses: string[] = [];
    const pending = askAssistant("вопрос", (s) => statuses.push(s.state), {
      context: "ctx",
      onDelta: (t) => deltas.push(t),
    });
    const { call, channel } = await streamCall();
    expect(ipc.calls[0]).toMatchObject({
      cmd: "tovrin_llm_status",
      args: { agentDir: "/agent", start: true },
    });
    expect(call.args).toMatchObject({ prompt: "вопрос", context: "ctx", agentDir: "/agent" });
    ipc.deliver([
      [0, channel, { kind: "delta", text: " [OK] При" }],
      [0, channel, { kind: "delta", text: "вет" }],
      [1, call.id, "[OK] Привет"],
    ]);
    expect(await pending).toBe("Привет");
    expect(deltas).toEqual(["При", "Привет"]);
    expect(statuses).toEqual(["ready"]);
    await vi.waitFor(() =>
      expect(ipc.calls.at(-1)).toMatchObject({ cmd: "tovrin_llm_status", args: { start: false } }),
    );
    expect(ipc.hasCallback(channel)).toBe(false);
  });

  it("a fallback event empties the answer without a delta; later pieces start afresh", async () => {
    const deltas: string[] = [];
    const pending = askAssistant("вопрос", undefined, { onDelta: (t) => deltas.push(t) });
    const { call, channel } = await streamCall();
    ipc.deliver([
      [0, channel, { kind: "delta", text: "мост " }],
      [0, channel, { kind: "fallback", reason: "connection timed out" }],
      [0, channel, { kind: "delta", text: "студия" }],
      [1, call.id, "студия\n\n_(ответ LM Studio — connection timed out)_"],
    ]);
    expect(await pending).toBe("студия\n\n_(ответ LM Studio — connection timed out)_");
    expect(deltas).toEqual(["мост ", "студия"]);
  });

  it("nothing reaches onDelta once the call has answered", async () => {
    const deltas: string[] = [];
    const pending = askAssistant("вопрос", undefined, { onDelta: (t) => deltas.push(t) });
    const { call, channel } = await streamCall();
    ipc.deliver([[1, call.id, "готово"]]);
    expect(await pending).toBe("готово");
    ipc.deliver([[0, channel, { kind: "delta", text: "поздно" }]]);
    expect(deltas).toEqual([]);
  });

  it.each([
    "Command tovrin_llm_stream not found",
    "unknown command",
    "TOVRIN_LLM_STREAM: NOT FOUND",
  ])(
    "a host without the streaming command (%s): the one-shot command, context in the prompt",
    async (err) => {
      const pending = askAssistant("вопрос", undefined, { context: "контекст" });
      const { call } = await streamCall();
      ipc.deliver([[2, call.id, err]]);
      const oneShot = await vi.waitFor(() => ipc.lastCall("tovrin_llm"));
      expect(oneShot.args).toEqual({ prompt: "контекст\n\nВопрос: вопрос", agentDir: "/agent" });
      ipc.deliver([[1, oneShot.id, "  "]]);
      expect(await pending).toBe("(пустой ответ)");
    },
  );

  it("the one-shot command without context sends the question alone", async () => {
    const pending = askAssistant("вопрос");
    const { call } = await streamCall();
    ipc.deliver([[2, call.id, "Command tovrin_llm_stream not found"]]);
    const oneShot = await vi.waitFor(() => ipc.lastCall("tovrin_llm"));
    expect(oneShot.args.prompt).toBe("вопрос");
    ipc.deliver([[1, oneShot.id, "[OK]ответ"]]);
    expect(await pending).toBe("ответ");
  });

  it("any other failure is the unavailable text with the host's reason", async () => {
    const reason =
      "Tovrin не найден в «/agent». Укажите папку Tovrin (ostrel) в Настройки → Tovrin.";
    const pending = askAssistant("вопрос");
    const { call } = await streamCall();
    ipc.deliver([[2, call.id, reason]]);
    const text = await pending;
    expect(text.startsWith(`Tovrin недоступен: ${reason}.\n🔌 `)).toBe(true);
    expect(ipc.calls.some((c) => c.cmd === "tovrin_llm")).toBe(false);
    await vi.waitFor(() => expect(useLocalLlmStatusStore.getState().status?.state).toBe("ready"));
  });
});

describe("local assistant in a browser (LM Studio)", () => {
  beforeEach(() => {
    useSettingsStore.setState({ aiMode: "local" });
  });

  it("streams choices' deltas and sends the context as a system message", async () => {
    fetchMock.mockResolvedValueOnce(
      sseResponse([
        { choices: [{ delta: { role: "assistant" } }] },
        { choices: [{ delta: { content: "[OK] Да" } }] },
        { choices: [{ delta: { content: "" } }] },
        { choices: [{ delta: { content: ", конечно" } }] },
        "data: [DONE]\n\n",
      ]),
    );
    const deltas: string[] = [];
    expect(
      await askAssistant("вопрос", undefined, { context: "ctx", onDelta: (t) => deltas.push(t) }),
    ).toBe("Да, конечно");
    expect(deltas).toEqual(["Да", "Да, конечно"]);
    const [url, init] = fetchMock.mock.calls[0]! as [string, RequestInit];
    expect(url).toBe("http://127.0.0.1:1234/v1/chat/completions");
    expect(JSON.parse(String(init.body))).toEqual({
      model: "tovrin",
      messages: [
        {
          role: "system",
          content: "Ты — Tovrin, помощник в чате Tovrin Vyre. Отвечай кратко.\n\nctx",
        },
        { role: "user", content: "вопрос" },
      ],
      stream: true,
    });
  });

  it.each([
    { name: "a status that is not OK", res: () => jsonResponse({}, 500), reason: "HTTP 500" },
    {
      name: "no server",
      res: () => Promise.reject(new TypeError("Failed to fetch")),
      reason: "Failed to fetch",
    },
  ])("$name: the unavailable text", async ({ res, reason }) => {
    fetchMock.mockImplementationOnce(res);
    expect(await askAssistant("вопрос")).toMatch(new RegExp(`^Tovrin недоступен: ${reason}\\.\\n`));
  });

  it("a JSON answer without content is the empty answer", async () => {
    fetchMock.mockResolvedValueOnce(jsonResponse({ choices: [] }));
    expect(await askAssistant("вопрос")).toBe("(пустой ответ)");
  });
});
