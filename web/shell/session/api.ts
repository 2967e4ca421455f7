// The REST client: every call of the page goes through apiFetch, which adds the bearer token
// for the API server, renews the tokens once on a 401 and turns failures into ApiError.
import { AUTH_STORAGE_KEY, useAuthStore, type StoredSession, type TokenAnswer } from "./session";
import { useSettingsStore } from "../settings/settings";
import { readPersisted, readStored, writeStored } from "../platform/storage";

export const AUTH_REFRESH_LOCK = "tv-auth-refresh";
export const REFRESH_PATH = "/api/v1/auth/refresh";
export const DEVICE_ID_KEY = "tv.deviceId";
const NETWORK_RETRY_MS = 800;
const SERVER_RETRY_MS = 1200;

export class ApiError extends Error {
  readonly code = "API_ERROR" as const;
  readonly status: number;
  readonly body: unknown;

  constructor(status: number, body: unknown, message?: string) {
    super(message ?? `HTTP ${status}`);
    this.name = "ApiError";
    this.status = status;
    this.body = body;
  }
}

export type RefreshOutcome = "ok" | "invalid" | "transient";

export function currentApiBase(): string {
  return useSettingsStore.getState().apiBase;
}

export function gatewayUrl(): string {
  const base = currentApiBase();
  const ws = base.startsWith("https://") ? `wss${base.slice(5)}` : base.replace(/^http/, "ws");
  return `${ws}/gateway`;
}

function originOf(url: string): string | null {
  try {
    return new URL(url).origin;
  } catch {
    return null;
  }
}

// The bearer token is for our API server only: an absolute URL elsewhere never gets it.
function isApiOrigin(url: string, base: string): boolean {
  const origin = originOf(url);
  return origin !== null && origin === originOf(base);
}

function detailMessage(body: unknown): string | undefined {
  if (body === null || typeof body !== "object" || Array.isArray(body)) return undefined;
  if (!("detail" in body)) return undefined;
  const detail = (body as { detail: unknown }).detail;
  return typeof detail === "string" ? detail : JSON.stringify(detail);
}

function parseBody(text: string): unknown {
  if (text === "") return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return text;
  }
}

export async function apiFetch<T = unknown>(
  path: string,
  options: RequestInit = {},
  retry = true,
): Promise<T> {
  const base = currentApiBase();
  const url = path.startsWith("http") ? path : base + path;
  const headers = new Headers(options.headers);
  const token = useAuthStore.getState().accessToken;
  let sentToken: string | null = null;
  if (token && !headers.has("Authorization") && isApiOrigin(url, base)) {
    headers.set("Authorization", `Bearer ${token}`);
    sentToken = token;
  }
  const body = options.body;
  if (body != null && !(body instanceof FormData) && !headers.has("Content-Type")) {
    headers.set("Content-Type", "application/json");
  }
  const res = await fetch(url, { ...options, headers });
  if (res.status === 401 && retry && !path.includes("/auth/") && sentToken) {
    if (await refreshSession(sentToken)) return apiFetch<T>(path, options, false);
  }
  if (res.status === 204) return undefined as T;
  const parsed = parseBody(await res.text());
  if (!res.ok) throw new ApiError(res.status, parsed, detailMessage(parsed));
  return parsed as T;
}

function withBody(method: string, body: unknown): RequestInit {
  return body === undefined ? { method } : { method, body: JSON.stringify(body) };
}

export const api = {
  get: <T = unknown>(path: string) => apiFetch<T>(path),
  post: <T = unknown>(path: string, body?: unknown) => apiFetch<T>(path, withBody("POST", body)),
  patch: <T = unknown>(path: string, body?: unknown) => apiFetch<T>(path, withBody("PATCH", body)),
  put: <T = unknown>(path: string, body?: unknown) => apiFetch<T>(path, withBody("PUT", body)),
  delete: <T = unknown>(path: string) => apiFetch<T>(path, { method: "DELETE" }),
  upload: <T = unknown>(path: string, form: FormData) =>
    apiFetch<T>(path, { method: "POST", body: form }),
};

const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

// Another window may have renewed (and so spent our refresh token) meanwhile.
function adoptStoredTokens(): boolean {
  const stored = readPersisted<StoredSession>(AUTH_STORAGE_KEY)?.state;
  const refresh = stored?.refreshToken;
  if (typeof refresh !== "string" || !refresh) return false;
  if (refresh === useAuthStore.getState().refreshToken) return false;
  useAuthStore.setState({ accessToken: stored?.accessToken ?? null, refreshToken: refresh });
  return true;
}

async function renew(staleAccessToken?: string): Promise<RefreshOutcome> {
  const { refreshToken, accessToken, tovrinToken } = useAuthStore.getState();
  if (adoptStoredTokens()) return "ok";
  if (staleAccessToken && accessToken && accessToken !== staleAccessToken) return "ok";
  if (!refreshToken) return "invalid";
  const body: Record<string, string> = { refresh_token: refreshToken };
  if (tovrinToken) body.tovrin_token = tovrinToken;
  for (let attempt = 0; attempt < 2; attempt++) {
    let res: Response;
    try {
      res = await fetch(currentApiBase() + REFRESH_PATH, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(body),
      });
    } catch {
      if (attempt === 0) {
        await sleep(NETWORK_RETRY_MS);
        continue;
      }
      return "transient";
    }
    if (res.ok) {
      useAuthStore.getState().setTokens((await res.json()) as TokenAnswer);
      return "ok";
    }
    if (res.status === 401) {
      if (adoptStoredTokens() || useAuthStore.getState().refreshToken !== refreshToken) return "ok";
      useAuthStore.getState().clear();
      return "invalid";
    }
    if (res.status >= 500 && attempt === 0) {
      await sleep(SERVER_RETRY_MS);
      continue;
    }
    return "transient";
  }
  return "transient";
}

/** One renewal, serialised across every window of the program by a browser lock. */
export function refreshOnce(staleAccessToken?: string): Promise<RefreshOutcome> {
  const locks = typeof navigator !== "undefined" ? navigator.locks : undefined;
  if (!locks?.request) return renew(staleAccessToken);
  // The lock's promise settles with the callback's own result.
  return locks
    .request(AUTH_REFRESH_LOCK, { mode: "exclusive" }, () => renew(staleAccessToken))
    .then((outcome) => outcome);
}

let inFlight: Promise<boolean> | null = null;

/** Single flight within the window: callers during a renewal share its result. */
export function refreshSession(staleAccessToken?: string): Promise<boolean> {
  if (!inFlight) {
    inFlight = refreshOnce(staleAccessToken)
      .then((outcome) => outcome === "ok")
      .finally(() => {
        inFlight = null;
      });
  }
  return inFlight;
}

export function localDeviceId(): string {
  const stored = readStored(DEVICE_ID_KEY);
  if (stored) return stored;
  const id =
    typeof crypto !== "undefined" && typeof crypto.randomUUID === "function"
      ? crypto.randomUUID().replace(/-/g, "")
      : Date.now().toString(36) + Math.random().toString(36).slice(2);
  return writeStored(DEVICE_ID_KEY, id) ? id : "";
}
