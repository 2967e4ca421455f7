import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeIpc, removeFakeIpc } from "@framework/testing/fakeIpc";
import { useAuthStore } from "@shell/session/session";
import { useSettingsStore } from "@shell/settings/settings";
import { useAiStatusStore } from "../aiStatusStore";
import { useLocalLlmStatusStore } from "../localLlmStatusStore";
import { jsonResponse, sseResponse } from "../testSupport";
import { useAgentStats } from "./agentStats";
import { AgentsHub } from "./AgentsHub";
import { useHubAskLog } from "./hubAskLog";

const status = (state: string, extra: object = {}) => ({
  state,
  message: "",
  agent_dir: "/agent",
  port: null,
  mode: null,
  model: null,
  ...extra,
});

let fetchMock: ReturnType<typeof vi.fn>;

// The framework's core module is loaded on first use; have it loaded before the clock is
// faked, so that a status call answers within the fake time it is made in.
beforeAll(async () => {
  await import("@shell/platform/native").then((m) => m.framework.core());
});

beforeEach(() => {
  fetchMock = vi.fn();
  vi.stubGlobal("fetch", fetchMock);
  useSettingsStore.setState({
    apiBase: "http://api.test",
    aiMode: undefined,
    tovrinAgentPath: "/agent",
  });
  useAuthStore.setState({ accessToken: "acc" });
  useAiStatusStore.setState({ status: null, loaded: false });
  useLocalLlmStatusStore.setState({ status: null });
  useHubAskLog.getState().clear();
  useAgentStats.getState().reset();
});

afterEach(() => {
  removeFakeIpc();
  vi.useRealTimers();
});

const pill = () => within(screen.getByTestId("assistant-card")).getByTestId("agent-state");

describe("AgentsHub, local mode in the desktop shell", () => {
  it("polls a starting model every 2 s until it is ready, then stops", async () => {
    vi.useFakeTimers();
    useSettingsStore.setState({ aiMode: "local" });
    const answers = [
      status("starting"),
      status("starting"),
      status("ready", { mode: "agent", model: "qwen" }),
    ];
    const ipc = installFakeIpc(() => ({ ok: answers.shift() ?? status("ready") }));
    render(<AgentsHub />);
    expect(pill().textContent).toBe("● проверяю…");
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(pill().textContent).toBe("● Запускается");
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(ipc.calls).toHaveLength(2);
    expect(pill().textContent).toBe("● Запускается");
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(pill().textContent).toBe("● В сети");
    expect(screen.getByTestId("hub-engine").textContent).toBe("qwen · конвейер Tovrin");
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(ipc.calls).toHaveLength(3);
    expect(ipc.calls.every((c) => c.cmd === "tovrin_llm_status" && c.args.start === false)).toBe(
      true,
    );
  });

  it("stops polling when the hub closes", async () => {
    vi.useFakeTimers();
    useSettingsStore.setState({ aiMode: "local" });
    const ipc = installFakeIpc(() => ({ ok: status("starting") }));
    const view = render(<AgentsHub />);
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(ipc.calls).toHaveLength(2);
    view.unmount();
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(ipc.calls).toHaveLength(2);
  });
});

describe("AgentsHub, server mode", () => {
  it("shows the quota and the server's model", async () => {
    fetchMock.mockResolvedValue(
      jsonResponse({
        available: true,
        limit: 50,
        used: 50,
        remaining: 0,
        model: "org/deepseek-coder-v2",
      }),
    );
    render(<AgentsHub />);
    await screen.findByText("● Лимит на сегодня");
    expect(screen.getByTestId("ai-quota-figure").textContent).toBe("50/50");
    expect(screen.getByText("лимит исчерпан ·")).toBeTruthy();
    expect(screen.getByTestId("hub-engine").textContent).toBe("DeepSeek Coder V2 · сервер");
    expect(screen.getByText("сервер · осталось", { exact: false }).parentElement!.textContent).toBe(
      "сервер · осталось 0",
    );
  });

  it("without a status: 0 of 100, the Moscow reset and 'online'", async () => {
    fetchMock.mockResolvedValue(jsonResponse({ detail: "down" }, 500));
    render(<AgentsHub />);
    await act(async () => undefined);
    expect(screen.getByTestId("ai-quota-figure").textContent).toBe("0/100");
    expect(screen.getByText("00:00 МСК")).toBeTruthy();
    expect(pill().textContent).toBe("● В сети");
  });

  it("asks from the panel, shows the answer with its time, and clears the log only", async () => {
    fetchMock.mockImplementation(async (url: string) =>
      url.endsWith("/ai/status")
        ? jsonResponse({ available: true, limit: 10, used: 0, remaining: 10 })
        : sseResponse([{ delta: "Смотри https://example.com/x." }, { done: true, remaining: 9 }]),
    );
    render(<AgentsHub />);
    fireEvent.change(screen.getByTestId("hub-input"), { target: { value: "  привет  " } });
    fireEvent.submit(screen.getByTestId("hub-input").closest("form")!);
    expect((screen.getByTestId("hub-input") as HTMLInputElement).value).toBe("");
    const presets = screen.getAllByRole("button", { name: /Dota 2 в 5 пунктах|пинг|разминку/ });
    expect(presets.every((b) => (b as HTMLButtonElement).disabled)).toBe(true);
    const answer = await screen.findByTestId("hub-line-tovrin");
    expect(answer.textContent).toMatch(/\[Tovrin\]Смотри https:\/\/example\.com\/x\. \(\d+ мс\)$/);
    expect(within(answer).getByRole("link").getAttribute("href")).toBe("https://example.com/x");
    expect(screen.getByTestId("hub-line-you").textContent).toContain("привет");
    expect(useAgentStats.getState().asks).toBe(1);
    fireEvent.click(screen.getByTitle("Очистить"));
    expect(screen.queryByTestId("hub-line-tovrin")).toBeNull();
    expect(useAgentStats.getState().asks).toBe(1);
  });

  it("the match-analysis card opens and closes its panel", () => {
    fetchMock.mockResolvedValue(jsonResponse({}, 500));
    render(<AgentsHub />);
    expect(screen.queryByTestId("game-scout-panel")).toBeNull();
    fireEvent.click(screen.getByTestId("game-scout-card"));
    expect(screen.getByTestId("game-scout-panel")).toBeTruthy();
    fireEvent.click(within(screen.getByTestId("game-scout-panel")).getByTitle("Закрыть"));
    expect(screen.queryByTestId("game-scout-panel")).toBeNull();
  });
});

describe("AgentTelemetry", () => {
  it("tiles from the statistics, reset keeps the log", () => {
    fetchMock.mockResolvedValue(jsonResponse({}, 500));
    useAgentStats.setState({
      asks: 2,
      errors: 1,
      totalMs: 3000,
      recent: [1000, 2000],
      lastAt: Date.now(),
    });
    useHubAskLog.getState().append({ at: 1, who: "you", text: "q" });
    render(<AgentsHub />);
    const tiles = within(screen.getByTestId("agent-telemetry"));
    expect(tiles.getByText("1.5 с")).toBeTruthy();
    expect(tiles.getByText("быстрейший:", { exact: false }).parentElement!.textContent).toBe(
      "быстрейший: 1.0 с",
    );
    expect(tiles.getByText("2.0 с")).toBeTruthy();
    expect(
      screen.getByTestId("agent-telemetry").querySelector("polyline")!.getAttribute("points"),
    ).toBe("0,20 160,1");
    fireEvent.click(tiles.getByText("сбросить"));
    expect(tiles.getByText("ещё не было")).toBeTruthy();
    expect(tiles.getAllByText("—").length).toBeGreaterThanOrEqual(2);
    expect(useHubAskLog.getState().lines).toHaveLength(1);
  });
});
