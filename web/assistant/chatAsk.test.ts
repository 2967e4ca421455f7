import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeIpc, installFakeIpc, removeFakeIpc } from "@framework/testing/fakeIpc";
import { useAuthStore } from "@shell/session/session";
import { useSettingsStore } from "@shell/settings/settings";
import { useAiStatusStore } from "./aiStatusStore";
import { ChatAskError, runChatAsk } from "./chatAsk";
import { bindChatEngine } from "./chatPort";
import { recordingEngine } from "./testSupport";
import { AI_ERROR_TEXTS, ASSISTANT_OFF_TEXT, THINKING_TEXT } from "./texts";

const enc = new TextEncoder();
let engine: ReturnType<typeof recordingEngine>;
let unbind: () => void;
let fetchMock: ReturnType<typeof vi.fn>;

/** A server answer whose events the test sends when it likes. */
function liveStream() {
  let controller!: ReadableStreamDefaultController<Uint8Array>;
  const body = new ReadableStream<Uint8Array>({ start: (c) => void (controller = c) });
  fetchMock.mockResolvedValueOnce(
    new Response(body, { status: 200, headers: { "Content-Type": "text/event-stream" } }),
  );
  return {
    send: (event: unknown) => controller.enqueue(enc.encode(`data: ${JSON.stringify(event)}\n\n`)),
    end: () => controller.close(),
  };
}

const edits = () => engine.ops.filter((o) => o.kind === "edit").map((o) => o.fields.text);
const answerOp = () => engine.ops.find((o) => o.kind === "msg" && o.fields.a === "tovrin")!;

beforeEach(() => {
  vi.useFakeTimers();
  fetchMock = vi.fn();
  vi.stubGlobal("fetch", fetchMock);
  engine = recordingEngine();
  unbind = bindChatEngine(engine);
  useSettingsStore.setState({
    apiBase: "http://api.test",
    aiMode: undefined,
    tovrinAgentPath: "/agent",
  });
  useAuthStore.setState({ accessToken: "acc" });
  useAiStatusStore.setState({ status: null, loaded: false });
});

afterEach(() => {
  unbind();
  removeFakeIpc();
  localStorage.clear();
  vi.useRealTimers();
});

describe("runChatAsk", () => {
  it("records the question and the placeholder, local-only, and returns the question at once", () => {
    liveStream();
    const q = runChatAsk("c1", "!tovrin как дела?", "r0");
    expect(q).toMatchObject({ id: "m1", content: "!tovrin как дела?", origin: "local:dev" });
    expect(engine.ops.map(({ kind, id, fields, local }) => ({ kind, id, fields, local }))).toEqual([
      { kind: "msg", id: "m1", fields: { text: "!tovrin как дела?", reply: "r0" }, local: true },
      {
        kind: "msg",
        id: "m2",
        fields: { a: "tovrin", bot: true, reply: "m1", text: THINKING_TEXT },
        local: true,
      },
    ]);
  });

  it("streams through throttled edits and ends with the final text", async () => {
    const server = liveStream();
    runChatAsk("c1", "!tovrin вопрос");
    await vi.advanceTimersByTimeAsync(0);
    server.send({ delta: "a" });
    await vi.advanceTimersByTimeAsync(10);
    expect(edits()).toEqual(["a ▍"]);
    server.send({ delta: "b" });
    await vi.advanceTimersByTimeAsync(90);
    server.send({ delta: "c" });
    await vi.advanceTimersByTimeAsync(100);
    expect(edits()).toEqual(["a ▍"]);
    await vi.advanceTimersByTimeAsync(60);
    expect(edits()).toEqual(["a ▍", "abc ▍"]);
    server.send({ delta: " d " });
    server.send({ done: true, remaining: 1 });
    await vi.advanceTimersByTimeAsync(1000);
    expect(edits()).toEqual(["a ▍", "abc ▍", "abc d"]);
    expect(
      engine.ops.filter((o) => o.kind === "edit").every((o) => o.local && o.fields.a === "tovrin"),
    ).toBe(true);
    expect(engine.ops.every((o) => o.channelId === "c1")).toBe(true);
  });

  it("a pending streaming edit never lands after the final answer", async () => {
    const server = liveStream();
    runChatAsk("c1", "!tovrin вопрос");
    await vi.advanceTimersByTimeAsync(0);
    server.send({ delta: "a" });
    await vi.advanceTimersByTimeAsync(1);
    server.send({ delta: "b" });
    await vi.advanceTimersByTimeAsync(1);
    server.send({ error: true });
    await vi.advanceTimersByTimeAsync(1000);
    expect(edits()).toEqual(["a ▍", `ab\n\n${AI_ERROR_TEXTS.upstream_error}`]);
  });

  it("cuts the question to 8000 characters, streaming edits to 7998 plus the cursor, the answer to 8000", async () => {
    const server = liveStream();
    runChatAsk("c1", `!tovrin ${"в".repeat(9000)}`);
    expect(engine.ops[0]!.fields.text).toHaveLength(8000);
    await vi.advanceTimersByTimeAsync(0);
    server.send({ delta: "я".repeat(9000) });
    await vi.advanceTimersByTimeAsync(10);
    server.send({ done: true });
    await vi.advanceTimersByTimeAsync(10);
    const [streaming, final] = edits();
    expect(streaming).toBe(`${"я".repeat(7998)} ▍`);
    expect(final).toBe("я".repeat(8000));
  });

  it("sends the channel's context and not the question itself", async () => {
    engine = recordingEngine(
      [{ id: "s1", origin: "server", author_id: "u1", content: "привет всем" }],
      {
        users: { u1: { display_name: "Аня" } },
      },
    );
    unbind = bindChatEngine(engine);
    const server = liveStream();
    runChatAsk("c1", "!tovrin кто тут?");
    server.send({ done: true });
    await vi.advanceTimersByTimeAsync(0);
    const body = JSON.parse(String((fetchMock.mock.calls[0]![1] as RequestInit).body));
    expect(body.messages).toEqual([{ role: "user", content: "кто тут?" }]);
    expect(body.context.split("\n").slice(1)).toEqual(["Аня: привет всем"]);
  });

  it("with the assistant off: the question and the switched-off answer, nothing asked", async () => {
    localStorage.setItem("tv-tovrin-ask", "0");
    const q = runChatAsk("c1", "!tovrin вопрос");
    await vi.advanceTimersByTimeAsync(1000);
    expect(q.id).toBe("m1");
    expect(engine.ops.map((o) => [o.kind, o.fields.text, o.local])).toEqual([
      ["msg", "!tovrin вопрос", true],
      ["msg", ASSISTANT_OFF_TEXT, true],
    ]);
    expect(engine.ops[1]!.fields).toMatchObject({ a: "tovrin", bot: true, reply: "m1" });
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it("without a signed-in user nothing is recorded", () => {
    engine.signedIn = false;
    expect(() => runChatAsk("c1", "!tovrin вопрос")).toThrow(ChatAskError);
    expect(engine.ops).toEqual([]);
  });
});

describe("runChatAsk with the local assistant", () => {
  it.each([
    {
      state: "starting",
      edits: [
        "⏳ Tovrin запускается… (загружаю модель, первый ответ может занять минуту)",
        "ответ",
      ],
    },
    { state: "ready", edits: ["ответ"] },
  ])("a $state status", async ({ state, edits: expected }) => {
    useSettingsStore.setState({ aiMode: "local" });
    installFakeIpc((call) =>
      call.cmd === "tovrin_llm_status"
        ? { ok: { state, message: "", agent_dir: "/agent", port: null, mode: null, model: null } }
        : { ok: "ответ" },
    );
    runChatAsk("c1", "!tovrin вопрос");
    await vi.advanceTimersByTimeAsync(100);
    await vi.waitFor(() => expect(edits()).toEqual(expected));
  });

  it("a delta delivered with or after the answer changes nothing after the final edit", async () => {
    useSettingsStore.setState({ aiMode: "local" });
    const ipc = installFakeIpc((call) =>
      call.cmd === "tovrin_llm_status"
        ? {
            ok: {
              state: "ready",
              message: "",
              agent_dir: "/agent",
              port: 1,
              mode: "agent",
              model: "m",
            },
          }
        : { later: true },
    );
    runChatAsk("c1", "!tovrin вопрос");
    const call = await vi.waitFor(() => ipc.lastCall("tovrin_llm_stream"));
    const channel = FakeIpc.channelId(call.args.onEvent);
    ipc.deliver([
      [0, channel, { kind: "delta", text: "час" }],
      [1, call.id, "финал"],
      [0, channel, { kind: "delta", text: "ть" }],
    ]);
    await vi.advanceTimersByTimeAsync(0);
    ipc.deliver([[0, channel, { kind: "delta", text: "поздно" }]]);
    await vi.advanceTimersByTimeAsync(2000);
    expect(edits().at(-1)).toBe("финал");
    expect(engine.ops.at(-1)).toMatchObject({
      kind: "edit",
      id: answerOp().id,
      fields: { text: "финал" },
    });
  });
});
