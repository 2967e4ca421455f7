// The client error log: the last console errors and warnings of this page, kept in memory for
// bug reports, with tokens and passwords taken out before anything is kept.
export interface ClientLogEntry {
  t: number;
  level: "error" | "warn";
  msg: string;
}

const MAX_ENTRIES = 80;
const MAX_MESSAGE = 600;
const entries: ClientLogEntry[] = [];
let installed = false;

const JWT = /eyJ[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}/g;
const SECRET_AFTER_MARKER =
  /(bearer\s+|(?:token|password)["'=:\s]+|access_token=|refresh_token=)[^\s"'&,}]+/gi;

export const REDACTED = "[скрыто]";

export function redactLogText(text: string): string {
  return text
    .replace(JWT, "[jwt]")
    .replace(SECRET_AFTER_MARKER, (_, marker: string) => marker + REDACTED);
}

function formatValue(value: unknown): string {
  if (value instanceof Error) {
    let out = `${value.name}: ${value.message}`;
    if (value.stack) {
      const lines = value.stack.split("\n").slice(1, 4);
      if (lines.length > 0) out += `\n${lines.join("\n")}`;
    }
    return out;
  }
  if (typeof value === "string") return value;
  try {
    const json = JSON.stringify(value);
    return json === undefined ? String(value) : json;
  } catch {
    return String(value);
  }
}

export function recordClientLog(level: ClientLogEntry["level"], values: readonly unknown[]): void {
  const msg = redactLogText(values.map(formatValue).join(" ")).slice(0, MAX_MESSAGE);
  if (!msg.trim()) return;
  if (entries.length > 0 && entries[entries.length - 1]?.msg === msg) return;
  entries.push({ t: Date.now(), level, msg });
  if (entries.length > MAX_ENTRIES) entries.splice(0, entries.length - MAX_ENTRIES);
}

export function clientLogEntries(): ClientLogEntry[] {
  return entries.map((e) => ({ ...e }));
}

const pad = (n: number) => String(n).padStart(2, "0");

export function formatClientLog(list: readonly ClientLogEntry[] = entries): string {
  return list
    .map((e) => {
      const d = new Date(e.t);
      const date = `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
      const time = `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
      return `[${date} ${time}] ${e.level.toUpperCase()} ${e.msg}`;
    })
    .join("\n");
}

function safeRecord(level: ClientLogEntry["level"], values: readonly unknown[]): void {
  try {
    recordClientLog(level, values);
  } catch {
    // the log must never break the console or the page
  }
}

export function installClientErrorLog(): void {
  if (installed) return;
  installed = true;
  for (const level of ["error", "warn"] as const) {
    const previous = console[level];
    console[level] = (...args: unknown[]) => {
      safeRecord(level, args);
      previous.apply(console, args);
    };
  }
  window.addEventListener("error", (e: ErrorEvent) => {
    safeRecord("error", [
      e.error != null ? e.error : `${e.message} @ ${e.filename}:${e.lineno}:${e.colno}`,
    ]);
  });
  window.addEventListener("unhandledrejection", (e: PromiseRejectionEvent) => {
    safeRecord("error", ["Unhandled rejection:", e.reason]);
  });
}
