import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeIpc, removeFakeIpc, type Reply } from "@framework/testing/fakeIpc";
import { setLanguage } from "@shell/translator/i18n";
import { useAuthStore } from "@shell/session/session";
import { useSettingsStore, type AppSettings } from "@shell/settings/settings";
import { applyRemaining, useAiStatusStore } from "./aiStatusStore";
import { useLocalLlmStatusStore, type LlmStatus } from "./localLlmStatusStore";
import {
  aiResetTimeText,
  assistantStatusText,
  assistantUnavailableText,
  loadAiStatus,
  localLlmStatus,
} from "./status";
import { jsonResponse } from "./testSupport";

const HINT =
  "🔌 Tovrin работает на ПК в приложении Tovrin Vyre (папка Tovrin — Настройки → Tovrin) или через LM Studio. Попробуйте ещё раз, когда он запустится.";

beforeEach(() => {
  useSettingsStore.setState({
    tovrinAgentPath: "C:\\ostrel",
    aiMode: undefined,
    tovrinAutostart: undefined,
  });
  useLocalLlmStatusStore.setState({ status: null });
  useAiStatusStore.setState({ status: null, loaded: false });
});

afterEach(() => {
  removeFakeIpc();
  localStorage.clear();
  vi.useRealTimers();
});

describe("localLlmStatus", () => {
  it("outside the desktop shell: unavailable, with the agent folder", async () => {
    useSettingsStore.setState({ tovrinAgentPath: "   " });
    const s = await localLlmStatus(true);
    expect(s).toEqual({
      state: "unavailable",
      message: "Tovrin доступен в приложении Tovrin Vyre для ПК",
      agent_dir: "C:\\ostrel",
    });
    expect(useLocalLlmStatusStore.getState().status).toBe(s);
  });

  it.each<{ name: string; reply: Reply; status: Partial<LlmStatus> }>([
    {
      name: "the host's record",
      reply: {
        ok: {
          state: "stopped",
          message: "m",
          agent_dir: "/a",
          port: null,
          mode: null,
          model: null,
        },
      },
      status: { state: "stopped", message: "m", agent_dir: "/a" },
    },
    {
      name: "a failed call",
      reply: { err: "Command tovrin_llm_status not found" },
      status: {
        state: "error",
        message: "Tovrin: Command tovrin_llm_status not found",
        agent_dir: "/a",
      },
    },
  ])("in the desktop shell: $name", async ({ reply, status }) => {
    useSettingsStore.setState({ tovrinAgentPath: " /a " });
    const ipc = installFakeIpc(() => reply);
    expect(await localLlmStatus(true)).toMatchObject(status);
    expect(ipc.lastCall("tovrin_llm_status").args).toEqual({ agentDir: "/a", start: true });
    expect(useLocalLlmStatusStore.getState().status).toMatchObject(status);
  });
});

describe("loadAiStatus and the remaining count", () => {
  it("stores the answer, or null on failure, and counts as loaded either way", async () => {
    useAuthStore.setState({ accessToken: "acc" });
    const status = {
      available: true,
      limit: 10,
      used: 1,
      remaining: 9,
      max_history: 12,
      resets_at: "x",
      model: "m",
    };
    vi.stubGlobal(
      "fetch",
      vi
        .fn()
        .mockResolvedValueOnce(jsonResponse(status))
        .mockResolvedValueOnce(jsonResponse({}, 500)),
    );
    expect(await loadAiStatus()).toEqual(status);
    expect(useAiStatusStore.getState()).toMatchObject({ status, loaded: true });
    expect(await loadAiStatus()).toBeNull();
    expect(useAiStatusStore.getState()).toMatchObject({ status: null, loaded: true });
  });

  it("calls at the same moment share one request", async () => {
    const fetchMock = vi
      .fn()
      .mockResolvedValue(jsonResponse({ available: true, limit: 1, used: 0, remaining: 1 }));
    vi.stubGlobal("fetch", fetchMock);
    const [a, b] = await Promise.all([loadAiStatus(), loadAiStatus()]);
    expect(a).toBe(b);
    expect(fetchMock).toHaveBeenCalledTimes(1);
    await loadAiStatus();
    expect(fetchMock).toHaveBeenCalledTimes(2);
  });

  it.each([
    { limit: 10, remaining: 4, used: 6 },
    { limit: 10, remaining: 0, used: 10 },
    { limit: 10, remaining: 15, used: 0 },
  ])("remaining $remaining of $limit → used $used", ({ limit, remaining, used }) => {
    useAiStatusStore.setState({ status: { available: true, limit, used: 1, remaining: 9 } });
    applyRemaining(remaining);
    expect(useAiStatusStore.getState().status).toMatchObject({ remaining, used });
  });

  it("no stored status, or no number: nothing changes", () => {
    applyRemaining(3);
    expect(useAiStatusStore.getState().status).toBeNull();
    const status = { available: true, limit: 10, used: 1, remaining: 9 };
    useAiStatusStore.setState({ status });
    applyRemaining("3");
    applyRemaining(undefined);
    expect(useAiStatusStore.getState().status).toBe(status);
  });
});

describe("texts", () => {
  const st = (state: LlmStatus["state"], message = "сообщение"): LlmStatus => ({
    state,
    message,
    agent_dir: "",
  });
  it.each([
    { status: null, text: "⏳ Tovrin думает…" },
    { status: st("ready"), text: "⏳ Tovrin думает…" },
    {
      status: st("starting"),
      text: "⏳ Tovrin запускается… (загружаю модель, первый ответ может занять минуту)",
    },
    {
      status: st("stopped"),
      text: "⏳ Tovrin запускается… (загружаю модель, первый ответ может занять минуту)",
    },
    {
      status: st("not_found", "Нет агента."),
      text: "⚠️ Нет агента. Пробую запасной вариант (LM Studio)…",
    },
    { status: st("error", "Tovrin: сбой"), text: "⚠️ Tovrin: сбой" },
    { status: st("unavailable", "только ПК"), text: "⚠️ только ПК" },
  ])("assistantStatusText($status.state)", ({ status, text }) => {
    expect(assistantStatusText(status)).toBe(text);
  });

  it.each([
    { error: "connection timed out", reason: "connection timed out" },
    { error: "Tovrin недоступен:   нет моста  ", reason: "нет моста" },
    { error: "Tovrin недоступен:", reason: "модель не отвечает" },
    { error: "   ", reason: "модель не отвечает" },
    {
      error: "Tovrin не найден в «C:\\ostrel». Укажите папку.",
      reason: "Tovrin не найден в «C:\\ostrel». Укажите папку.",
    },
  ])("assistantUnavailableText($error)", ({ error, reason }) => {
    expect(assistantUnavailableText(error)).toBe(`Tovrin недоступен: ${reason}.\n${HINT}`);
  });

  it.each([
    { at: undefined, text: "00:00 МСК" },
    { at: "not a time", text: "00:00 МСК" },
  ])("aiResetTimeText($at)", ({ at, text }) => {
    expect(aiResetTimeText(at)).toBe(text);
  });

  it("aiResetTimeText gives the local time beside Moscow's midnight", async () => {
    await setLanguage("ru");
    const at = new Date(2030, 0, 1, 7, 5).toISOString();
    expect(aiResetTimeText(at)).toBe("00:00 МСК (07:05 по вашему времени)");
    expect(aiResetTimeText(new Date(2030, 0, 2, 0, 0).toISOString())).toBe("00:00");
  });
});

describe("start-up", () => {
  // The once-per-page state lives in the module: each case loads it (and the settings it
  // reads) afresh.
  async function freshStatus(settings: Partial<AppSettings> = {}) {
    vi.resetModules();
    const fresh = await import("@shell/settings/settings");
    fresh.useSettingsStore.setState(settings);
    return import("./status");
  }

  it("detectLocalAi asks the host once and keeps the answer", async () => {
    const ipc = installFakeIpc(() => ({ ok: { state: "stopped", message: "", agent_dir: "" } }));
    const { detectLocalAi } = await freshStatus();
    expect(await detectLocalAi()).toBe(true);
    expect(await detectLocalAi()).toBe(true);
    expect(ipc.calls).toHaveLength(1);
    expect(ipc.calls[0]!.args).toMatchObject({ start: false });
  });

  it.each([
    {
      name: "not found",
      reply: { ok: { state: "not_found", message: "", agent_dir: "" } } as Reply,
      found: false,
    },
    { name: "error", reply: { err: "boom" } as Reply, found: false },
    {
      name: "starting",
      reply: { ok: { state: "starting", message: "", agent_dir: "" } } as Reply,
      found: true,
    },
  ])("detectLocalAi: $name", async ({ reply, found }) => {
    installFakeIpc(() => reply);
    const { detectLocalAi } = await freshStatus();
    expect(await detectLocalAi()).toBe(found);
  });

  it("detectLocalAi is false at once outside the shell or with the assistant off", async () => {
    const { detectLocalAi } = await freshStatus();
    expect(await detectLocalAi()).toBe(false);
    const ipc = installFakeIpc(() => ({ ok: { state: "ready", message: "", agent_dir: "" } }));
    localStorage.setItem("tv-tovrin-ask", "0");
    expect(await detectLocalAi()).toBe(false);
    expect(ipc.calls).toHaveLength(0);
  });

  it.each([
    {
      name: "local mode",
      mode: "local" as const,
      autostart: undefined,
      shell: true,
      off: false,
      starts: true,
    },
    {
      name: "autostart off",
      mode: "local" as const,
      autostart: false,
      shell: true,
      off: false,
      starts: false,
    },
    {
      name: "server mode",
      mode: "server" as const,
      autostart: true,
      shell: true,
      off: false,
      starts: false,
    },
    {
      name: "mode unset",
      mode: undefined,
      autostart: true,
      shell: true,
      off: false,
      starts: false,
    },
    {
      name: "assistant off",
      mode: "local" as const,
      autostart: true,
      shell: true,
      off: true,
      starts: false,
    },
    {
      name: "browser",
      mode: "local" as const,
      autostart: true,
      shell: false,
      off: false,
      starts: false,
    },
  ])("autostartLocalModel: $name", async ({ mode, autostart, shell, off, starts }) => {
    vi.useFakeTimers();
    if (off) localStorage.setItem("tv-tovrin-ask", "0");
    const ipc = shell
      ? installFakeIpc(() => ({ ok: { state: "starting", message: "", agent_dir: "" } }))
      : undefined;
    const { autostartLocalModel } = await freshStatus({ aiMode: mode, tovrinAutostart: autostart });
    const timers = vi.getTimerCount();
    autostartLocalModel(12_000);
    autostartLocalModel(12_000);
    // At most one start is scheduled, however often it is called.
    expect(vi.getTimerCount() - timers).toBe(starts ? 1 : 0);
    await vi.advanceTimersByTimeAsync(11_999);
    expect(ipc?.calls ?? []).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    if (starts) {
      await vi.waitFor(() =>
        expect(ipc!.calls.map((c) => c.args)).toEqual([{ agentDir: "C:\\ostrel", start: true }]),
      );
    }
  });
});
