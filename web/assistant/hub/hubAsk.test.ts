import { beforeEach, describe, expect, it, vi } from "vitest";
import { useSettingsStore } from "@shell/settings/settings";
import { useAuthStore } from "@shell/session/session";
import { AI_ERROR_TEXTS } from "../texts";
import { jsonResponse, sseResponse } from "../testSupport";
import { useAgentStats } from "./agentStats";
import { askFromHub, hubContext, hubHistory, priorLines } from "./hubAsk";
import { useHubAskLog, type HubLine } from "./hubAskLog";

const line = (who: HubLine["who"], text: string): HubLine => ({ at: 0, who, text });

let fetchMock: ReturnType<typeof vi.fn>;

beforeEach(() => {
  fetchMock = vi.fn();
  vi.stubGlobal("fetch", fetchMock);
  useSettingsStore.setState({ apiBase: "http://api.test", aiMode: undefined });
  useAuthStore.setState({ accessToken: "acc" });
  useHubAskLog.getState().clear();
  useAgentStats.getState().reset();
});

describe("what goes with a hub question", () => {
  it("the last 12 lines before it, without failures", () => {
    const lines = [
      ...Array.from({ length: 10 }, (_, i) => line(i % 2 ? "tovrin" : "you", `старое ${i}`)),
      ...Array.from({ length: 10 }, (_, i) => line(i % 2 ? "tovrin" : "you", `новое ${i}`)),
      line("error", "⚠️ Tovrin AI: сбой"),
      line("you", "последний"),
    ];
    const prior = priorLines(lines);
    expect(prior.map((l) => l.text)).toEqual([
      "новое 0",
      "новое 1",
      "новое 2",
      "новое 3",
      "новое 4",
      "новое 5",
      "новое 6",
      "новое 7",
      "новое 8",
      "новое 9",
      "последний",
    ]);
  });

  it("history by role, context of the last six with names and cut texts", () => {
    const prior = [
      line("you", "1"),
      line("tovrin", "2"),
      line("you", "3"),
      line("tovrin", "4"),
      line("you", "5"),
      line("tovrin", "6"),
      line("you", "я".repeat(500)),
    ];
    expect(hubHistory(prior.slice(0, 2))).toEqual([
      { role: "user", content: "1" },
      { role: "assistant", content: "2" },
    ]);
    expect(hubContext(prior)).toBe(
      [
        "Предыдущие реплики разговора:",
        "Tovrin: 2",
        "Пользователь: 3",
        "Tovrin: 4",
        "Пользователь: 5",
        "Tovrin: 6",
        `Пользователь: ${"я".repeat(400)}`,
      ].join("\n"),
    );
    expect(hubContext([])).toBe("");
  });
});

describe("askFromHub", () => {
  it("an answer: the lines, the partial text, and the statistics", async () => {
    fetchMock.mockResolvedValueOnce(
      sseResponse([{ delta: "При" }, { delta: "вет" }, { done: true }]),
    );
    const partials: string[] = [];
    const answer = await askFromHub("вопрос", "server", (p) => partials.push(p));
    expect(answer).toMatchObject({ who: "tovrin", text: "Привет" });
    expect(typeof answer.ms).toBe("number");
    expect(partials).toEqual(["", "При", "Привет", ""]);
    expect(useHubAskLog.getState().lines.map((l) => [l.who, l.text])).toEqual([
      ["you", "вопрос"],
      ["tovrin", "Привет"],
    ]);
    expect(useAgentStats.getState()).toMatchObject({ asks: 1, errors: 0, recent: [answer.ms] });
  });

  it("a failure: an error line that counts only as an error and is left out of the next question", async () => {
    fetchMock.mockResolvedValueOnce(jsonResponse({}, 503));
    const failed = await askFromHub("первый", "server", () => undefined);
    expect(failed).toEqual({
      at: expect.any(Number),
      who: "error",
      text: AI_ERROR_TEXTS.ai_unavailable,
    });
    expect(useAgentStats.getState()).toMatchObject({ asks: 0, errors: 1, totalMs: 0, recent: [] });

    fetchMock.mockResolvedValueOnce(sseResponse([{ delta: "ok" }, { done: true }]));
    await askFromHub("второй", "server", () => undefined);
    const body = JSON.parse(String((fetchMock.mock.calls[1]![1] as RequestInit).body));
    expect(body.messages).toEqual([
      { role: "user", content: "первый" },
      { role: "user", content: "второй" },
    ]);
  });

  it("the local mode sends the conversation as context, not history", async () => {
    useSettingsStore.setState({ aiMode: "local" });
    useHubAskLog.getState().append(line("you", "раньше"));
    useHubAskLog.getState().append(line("tovrin", "ответ"));
    fetchMock.mockResolvedValueOnce(jsonResponse({ choices: [{ message: { content: "да" } }] }));
    await askFromHub("сейчас", "local", () => undefined);
    const body = JSON.parse(String((fetchMock.mock.calls[0]![1] as RequestInit).body));
    expect(body.messages).toEqual([
      {
        role: "system",
        content:
          "Ты — Tovrin, помощник в чате Tovrin Vyre. Отвечай кратко.\n\nПредыдущие реплики разговора:\nПользователь: раньше\nTovrin: ответ",
      },
      { role: "user", content: "сейчас" },
    ]);
  });
});
