// For the account tests: a scripted API server behind a stubbed fetch, and store resets.
import { vi } from "vitest";
import { useAuthStore } from "@shell/session/session";
import { useSettingsStore } from "@shell/settings/settings";

export const BASE = "http://api.test";

export interface Seen {
  path: string;
  method: string;
  headers: Headers;
  body: unknown;
}

export type Reply =
  | Response
  | "network"
  | "hang"
  | ((seen: Seen) => Response | "network" | "hang" | Promise<Response>);

/** Each path answers from its queue; the last reply repeats. "hang" never answers. */
export function fakeServer(script: Record<string, Reply[]>): Seen[] {
  const seen: Seen[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit = {}) => {
      const path = url.startsWith(BASE) ? url.slice(BASE.length) : url;
      const s: Seen = {
        path,
        method: init.method ?? "GET",
        headers: new Headers(init.headers),
        body: typeof init.body === "string" ? JSON.parse(init.body) : init.body,
      };
      seen.push(s);
      const queue = script[path];
      let reply = queue && queue.length > 1 ? queue.shift() : queue?.[0];
      if (reply === undefined) throw new Error(`unexpected ${path}`);
      if (typeof reply === "function") reply = await reply(s);
      if (reply === "network") throw new TypeError("Failed to fetch");
      if (reply === "hang") return new Promise<Response>(() => {});
      return reply.clone();
    }),
  );
  return seen;
}

export const json = (status: number, body: unknown) =>
  new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });
export const empty = (status = 204) => new Response(null, { status });

export const ANSWER = {
  access_token: "access-1",
  refresh_token: "refresh-1",
  user_id: "u1",
  username: "anna",
  tovrin_token: "family-1",
};
export const ME = { id: "u1", username: "anna", display_name: "Anna" };

const subscriptions: (() => void)[] = [];

export function resetStores(): void {
  subscriptions.splice(0).forEach((stop) => stop());
  localStorage.clear();
  useSettingsStore.setState({ apiBase: BASE });
  useAuthStore.setState({
    accessToken: null,
    refreshToken: null,
    userId: null,
    username: null,
    user: null,
    tovrinToken: null,
    notice: null,
  });
}

/** The session store's changes, one list of changed fields per write. */
export function recordAuthWrites(): string[][] {
  const writes: string[][] = [];
  subscriptions.push(
    useAuthStore.subscribe((next, prev) => {
      const keys = Object.keys(next) as (keyof typeof next)[];
      writes.push(keys.filter((k) => next[k] !== prev[k]).sort());
    }),
  );
  return writes;
}
