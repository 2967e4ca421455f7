// Pure helpers of the agents hub: durations, the sparkline, model names, badges, and
// whether an answer text is a failure.
import type { AiStatus } from "../aiStatusStore";
import type { LlmState } from "../localLlmStatusStore";

export type Tone = "emerald" | "amber" | "cyan" | "red" | "muted";

export interface Badge {
  label: string;
  tone: Tone;
}

export const LOCAL_STATE_BADGES: Readonly<Record<LlmState, Badge>> = {
  ready: { label: "В сети", tone: "emerald" },
  starting: { label: "Запускается", tone: "amber" },
  stopped: { label: "Ждёт вопроса", tone: "cyan" },
  not_found: { label: "Не найден", tone: "red" },
  error: { label: "Ошибка", tone: "red" },
  unavailable: { label: "Только в ПК-версии", tone: "muted" },
};

export const HUB_PRESETS: readonly string[] = [
  "Объясни мету текущего патча Dota 2 в 5 пунктах",
  "Как уменьшить пинг и задержку голоса в онлайн-играх?",
  "Составь 15-минутную разминку аима для CS2",
];

const ERROR_MARK = /^(🔒|⏳|⚠️) Tovrin AI/u;

export function isTovrinError(text: string): boolean {
  return text.startsWith("Tovrin недоступен") || ERROR_MARK.test(text);
}

export interface AgentStats {
  asks: number;
  errors: number;
  totalMs: number;
  recent: number[];
  lastAt: number | null;
}

export function avgMs(stats: Pick<AgentStats, "asks" | "totalMs">): number | undefined {
  return stats.asks > 0 ? Math.round(stats.totalMs / stats.asks) : undefined;
}

// A point as the decimal separator whatever the UI language: the figure is built here, not
// by the locale.
export function fmtDuration(ms?: number | null): string {
  if (ms === undefined || ms === null || !Number.isFinite(ms)) return "—";
  if (ms >= 1000) return `${(ms / 1000).toFixed(1)} с`;
  return `${Math.round(ms)} мс`;
}

export function sparkPoints(values: readonly number[], width: number, height: number): string {
  if (values.length === 0) return "";
  const max = Math.max(1, ...values);
  const step = values.length > 1 ? width / (values.length - 1) : 0;
  return values
    .map((v, i) => `${Math.round(i * step)},${Math.round(height - (v / max) * (height - 2) - 1)}`)
    .join(" ");
}

export function modelDisplayName(id?: string | null): string {
  const name = (id ?? "").slice((id ?? "").lastIndexOf("/") + 1);
  if (!name) return "Tovrin AI";
  return name
    .split("-")
    .map((word) => {
      if (word.toLowerCase() === "deepseek") return "DeepSeek";
      if (/^[vV]\d/.test(word)) return word.toUpperCase();
      return word.charAt(0).toUpperCase() + word.slice(1);
    })
    .join(" ");
}

export function serverStateBadge(status?: AiStatus | null): Badge {
  if (status && status.available === false) return { label: "Не включён", tone: "muted" };
  if (status && status.remaining <= 0) return { label: "Лимит на сегодня", tone: "amber" };
  return { label: "В сети", tone: "emerald" };
}
