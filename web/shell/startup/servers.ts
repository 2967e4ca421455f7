// Probing the API servers at "/readyz" and choosing the one every REST call and the gateway use.
import { useSettingsStore } from "../settings/settings";
import {
  BUILTIN_API_SERVERS,
  isBlockedServer,
  normalizeServerUrl,
  parseServerList,
  pickServer,
  type ProbeResult,
} from "../settings/serverList";

export interface ProbeOptions {
  timeoutMs?: number;
}

export interface ChooseOptions extends ProbeOptions {
  sticky?: boolean;
}

export function apiServerCandidates(): string[] {
  const { servers, apiBase } = useSettingsStore.getState();
  const own = parseServerList(servers.join(",")).filter((u) => !isBlockedServer(u));
  if (own.length > 0) return own;
  const builtIn = parseServerList(BUILTIN_API_SERVERS).filter((u) => !isBlockedServer(u));
  if (builtIn.length > 0) return builtIn;
  const current = normalizeServerUrl(apiBase);
  return current ? [current] : [];
}

function objectOf(value: unknown): Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : {};
}

export async function probeServer(url: string, options: ProbeOptions = {}): Promise<ProbeResult> {
  const started = performance.now();
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), options.timeoutMs ?? 2500);
  try {
    const res = await fetch(`${url}/readyz`, { cache: "no-store", signal: abort.signal });
    const text = await res.text();
    let body: Record<string, unknown> = {};
    try {
      body = objectOf(JSON.parse(text));
    } catch {
      // not JSON: counts as an empty answer, so not ready
    }
    const latencyMs = Math.max(0, performance.now() - started);
    const epoch = typeof body.epoch === "number" && Number.isFinite(body.epoch) ? body.epoch : 0;
    const result: ProbeResult = { url, ok: res.ok && body.status === "ready", latencyMs, epoch };
    if (body.role !== undefined) result.role = String(body.role);
    return result;
  } catch {
    return { url, ok: false, latencyMs: Infinity, epoch: 0 };
  } finally {
    clearTimeout(timer);
  }
}

export function probeServers(
  urls: readonly string[],
  options: ProbeOptions = {},
): Promise<ProbeResult[]> {
  return Promise.all(urls.map((u) => probeServer(u, options)));
}

export async function chooseApiServer(
  options: ChooseOptions = {},
): Promise<ProbeResult | undefined> {
  const candidates = apiServerCandidates();
  if (candidates.length <= 1) return undefined;
  const results = await probeServers(candidates, { timeoutMs: options.timeoutMs ?? 2500 });
  const settings = useSettingsStore.getState();
  const choice = pickServer(
    results,
    settings.clusterEpoch,
    options.sticky ? settings.apiBase : undefined,
  );
  if (!choice) {
    console.warn(
      results.some((r) => r.ok)
        ? "[servers] only stale (lower epoch) servers answer"
        : "[servers] no server ready",
    );
    return undefined;
  }
  const now = useSettingsStore.getState();
  if (choice.epoch > now.clusterEpoch) now.setClusterEpoch(choice.epoch);
  if (choice.url !== now.apiBase) {
    console.info(
      `[servers] switching to ${choice.url} (${Math.round(choice.latencyMs)} ms, epoch ${choice.epoch})`,
    );
    now.setApiBase(choice.url);
  }
  return choice;
}
