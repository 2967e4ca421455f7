// The API-server list and the choice among probed servers: pure rules, no store, no network.
import { BUILD_API_SERVERS, BUILD_BLOCKED_API_HOSTS } from "./buildConfig";

export const BUILTIN_API_SERVERS: string = BUILD_API_SERVERS;
export const BLOCKED_API_HOSTS: readonly string[] = BUILD_BLOCKED_API_HOSTS;
/** Servers this much slower than the fastest still win by candidate order. */
export const PROBE_LATENCY_SLACK_MS = 150;

export interface ProbeResult {
  url: string;
  ok: boolean;
  latencyMs: number;
  epoch: number;
  role?: string;
}

export function normalizeServerUrl(text: string): string {
  let s = text.trim();
  if (!s) return "";
  if (!/^https?:\/\//i.test(s)) s = `http://${s}`;
  return s.replace(/\/+$/, "");
}

export function parseServerList(text: string): string[] {
  const out: string[] = [];
  for (const piece of text.split(/[\s,;]+/)) {
    const url = normalizeServerUrl(piece);
    if (url && !out.includes(url)) out.push(url);
  }
  return out;
}

export function isBlockedServer(url: string): boolean {
  try {
    const host = new URL(normalizeServerUrl(url)).hostname.toLowerCase();
    return BLOCKED_API_HOSTS.includes(host);
  } catch {
    return false;
  }
}

export const DEFAULT_API_BASE: string =
  parseServerList(BUILTIN_API_SERVERS).find((u) => !isBlockedServer(u)) ?? "http://127.0.0.1:8000";

const LOOPBACK_URL = /^https?:\/\/(localhost|127\.\d{1,3}\.\d{1,3}\.\d{1,3}|\[::1\])(:\d+)?(\/|$)/i;

export function isLoopbackUrl(url: string): boolean {
  return LOOPBACK_URL.test(url);
}

export function pickServer(
  results: readonly ProbeResult[],
  minEpoch = 0,
  stickyUrl?: string,
): ProbeResult | undefined {
  const ready = results.filter((r) => r.ok);
  if (ready.length === 0) return undefined;
  const top = Math.max(minEpoch, ...ready.map((r) => r.epoch));
  const current = ready.filter((r) => r.epoch >= top);
  if (current.length === 0) return undefined;
  if (stickyUrl !== undefined) {
    const sticky = current.find((r) => r.url === stickyUrl);
    if (sticky) return sticky;
  }
  const fastest = Math.min(...current.map((r) => r.latencyMs));
  return current.find((r) => r.latencyMs <= fastest + PROBE_LATENCY_SLACK_MS);
}
