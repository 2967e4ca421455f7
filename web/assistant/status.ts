// The two assistants' status: the local one (host command, or "unavailable" in a browser)
// and the server one (quota), with the texts the chat and the hub show for them.
import { api } from "@shell/session/api";
import { invokeCommand } from "@shell/platform/commands";
import { localeTag } from "@shell/translator/i18n";
import { isDesktopShell } from "@shell/platform/platform";
import { useSettingsStore } from "@shell/settings/settings";
import { useAiStatusStore, type AiStatus } from "./aiStatusStore";
import { useLocalLlmStatusStore, type LlmStatus } from "./localLlmStatusStore";
import { agentDir, assistantEnabled, effectiveAiMode } from "./mode";
import {
  FALLBACK_HINT,
  OUTSIDE_SHELL_STATUS_TEXT,
  RESET_TIME_MSK,
  STARTING_TEXT,
  STATUS_ERROR_PREFIX,
  THINKING_TEXT,
  UNAVAILABLE_DEFAULT_REASON,
  UNAVAILABLE_HINT,
  UNAVAILABLE_PREFIX,
} from "./texts";

export const AUTOSTART_DELAY_MS = 12_000;

/** A rejected native command carries its text; anything else is shown as it prints. */
export function errorText(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

export async function localLlmStatus(start = false): Promise<LlmStatus> {
  const dir = agentDir();
  let status: LlmStatus;
  if (!isDesktopShell()) {
    status = { state: "unavailable", message: OUTSIDE_SHELL_STATUS_TEXT, agent_dir: dir };
  } else {
    try {
      status = await invokeCommand("tovrin_llm_status", { agentDir: dir, start });
    } catch (e) {
      status = { state: "error", message: STATUS_ERROR_PREFIX + errorText(e), agent_dir: dir };
    }
  }
  useLocalLlmStatusStore.setState({ status });
  return status;
}

let statusInFlight: Promise<AiStatus | null> | null = null;

/** Callers at the same moment (the hub and its settings section) share one request. */
export function loadAiStatus(): Promise<AiStatus | null> {
  statusInFlight ??= fetchAiStatus().finally(() => {
    statusInFlight = null;
  });
  return statusInFlight;
}

async function fetchAiStatus(): Promise<AiStatus | null> {
  try {
    const status = await api.get<AiStatus>("/api/v1/ai/status");
    if (status === null || typeof status !== "object") throw new Error("no status");
    useAiStatusStore.setState({ status, loaded: true });
    return status;
  } catch {
    useAiStatusStore.setState({ status: null, loaded: true });
    return null;
  }
}

export function assistantStatusText(status?: LlmStatus | null): string {
  if (!status || status.state === "ready") return THINKING_TEXT;
  if (status.state === "starting" || status.state === "stopped") return STARTING_TEXT;
  if (status.state === "not_found") return `⚠️ ${status.message}${FALLBACK_HINT}`;
  return `⚠️ ${status.message}`;
}

export function assistantUnavailableText(error: string): string {
  const rest = error.startsWith(UNAVAILABLE_PREFIX)
    ? error.slice(UNAVAILABLE_PREFIX.length)
    : error;
  const reason = rest.trim() || UNAVAILABLE_DEFAULT_REASON;
  return `Tovrin недоступен: ${reason}.\n${UNAVAILABLE_HINT}`;
}

export function aiResetTimeText(at?: string | null): string {
  const time = at ? new Date(at) : null;
  if (!time || Number.isNaN(time.getTime())) return RESET_TIME_MSK;
  const local = time.toLocaleTimeString(localeTag(), {
    hour: "2-digit",
    minute: "2-digit",
    hour12: false,
  });
  if (local === "00:00") return "00:00";
  return `00:00 МСК (${local} по вашему времени)`;
}

let detected: Promise<boolean> | null = null;

/** Whether a local assistant is there; asked of the host once per page. */
export function detectLocalAi(): Promise<boolean> {
  if (!isDesktopShell() || !assistantEnabled()) return Promise.resolve(false);
  detected ??= localLlmStatus(false).then(
    (s) => s.state === "ready" || s.state === "starting" || s.state === "stopped",
    () => false,
  );
  return detected;
}

let autostarted = false;

/** Wakes the local model a while after start-up, so that the first question finds it loaded. */
export function autostartLocalModel(delayMs = AUTOSTART_DELAY_MS): void {
  if (!isDesktopShell() || !assistantEnabled() || effectiveAiMode() !== "local") return;
  if (autostarted) return;
  autostarted = true;
  if (useSettingsStore.getState().tovrinAutostart === false) return;
  setTimeout(() => void localLlmStatus(true), delayMs);
}
