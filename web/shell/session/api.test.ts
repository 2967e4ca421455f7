import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  ApiError,
  api,
  apiFetch,
  gatewayUrl,
  localDeviceId,
  refreshOnce,
  refreshSession,
} from "./api";
import { AUTH_STORAGE_KEY, useAuthStore } from "./session";
import { useSettingsStore } from "../settings/settings";

const BASE = "http://api.test";

interface Seen {
  url: string;
  method: string;
  auth: string | null;
  contentType: string | null;
  body: unknown;
}

type Reply = Response | "network" | ((seen: Seen) => Response | "network");

// A scripted server: each path answers from its queue, the last reply repeating.
function server(script: Record<string, Reply[]>) {
  const seen: Seen[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit = {}) => {
      const headers = new Headers(init.headers);
      const s: Seen = {
        url,
        method: init.method ?? "GET",
        auth: headers.get("Authorization"),
        contentType: headers.get("Content-Type"),
        body: init.body,
      };
      seen.push(s);
      const path = url.startsWith(BASE) ? url.slice(BASE.length) : url;
      const queue = script[path];
      if (!queue || queue.length === 0) throw new Error(`unexpected ${path}`);
      let reply = queue.length > 1 ? queue.shift()! : queue[0]!;
      if (typeof reply === "function") reply = reply(s);
      if (reply === "network") throw new TypeError("Failed to fetch");
      return reply.clone();
    }),
  );
  return seen;
}

const json = (status: number, body: unknown) =>
  new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });
const text = (status: number, body: string) => new Response(body, { status });
const pair = (n: number) => ({
  access_token: `access-${n}`,
  refresh_token: `refresh-${n}`,
  user_id: "u1",
  username: "anna",
});
const refreshCalls = (seen: Seen[]) => seen.filter((s) => s.url.endsWith("/api/v1/auth/refresh"));
// A call that succeeds only with the access token of the given generation.
const meWith = (n: number) => (s: Seen) =>
  s.auth === `Bearer access-${n}` ? json(200, { id: "u1" }) : json(401, { detail: "expired" });

function signIn(n = 0, extra: Partial<ReturnType<typeof useAuthStore.getState>> = {}) {
  useAuthStore.setState({
    accessToken: `access-${n}`,
    refreshToken: `refresh-${n}`,
    userId: "u1",
    username: "anna",
    tovrinToken: null,
    ...extra,
  });
}

function storeOtherWindowPair(n: number) {
  localStorage.setItem(
    AUTH_STORAGE_KEY,
    JSON.stringify({
      state: { ...pair(n), accessToken: `access-${n}`, refreshToken: `refresh-${n}` },
      version: 0,
    }),
  );
}

beforeEach(() => {
  localStorage.clear();
  useSettingsStore.setState({ apiBase: BASE });
  useAuthStore.getState().clear();
});

afterEach(() => {
  vi.useRealTimers();
  localStorage.clear();
});

describe("renewal on 401", () => {
  it("two calls refused at once share one renewal, then each is sent once more", async () => {
    signIn(0);
    const seen = server({
      "/api/v1/me": [meWith(1)],
      "/api/v1/auth/refresh": [json(200, pair(1))],
    });
    const [a, b] = await Promise.all([api.get("/api/v1/me"), api.get("/api/v1/me")]);
    expect(a).toEqual({ id: "u1" });
    expect(b).toEqual({ id: "u1" });
    expect(refreshCalls(seen)).toHaveLength(1);
    expect(seen.filter((s) => s.url.endsWith("/me")).map((s) => s.auth)).toEqual([
      "Bearer access-0",
      "Bearer access-0",
      "Bearer access-1",
      "Bearer access-1",
    ]);
    expect(useAuthStore.getState()).toMatchObject({
      accessToken: "access-1",
      refreshToken: "refresh-1",
    });
  });

  it.each([
    ["/api/v1/auth/tovrin", "Неверный логин или пароль"],
    ["/api/v1/auth/refresh", "bad refresh"],
  ])("a 401 from %s is never renewed", async (path, detail) => {
    signIn(0);
    const seen = server({ [path]: [json(401, { detail })] });
    const err = await apiFetch(path, { method: "POST" }).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(ApiError);
    expect(err).toMatchObject({ status: 401, message: detail });
    expect(seen).toHaveLength(1);
  });

  it("a call made while signed out is not renewed", async () => {
    const seen = server({ "/api/v1/me": [json(401, {})] });
    await expect(api.get("/api/v1/me")).rejects.toMatchObject({ status: 401, message: "HTTP 401" });
    expect(seen).toHaveLength(1);
    expect(seen[0]!.auth).toBeNull();
  });

  it("a retried call refused again is not renewed a second time", async () => {
    signIn(0);
    const seen = server({
      "/api/v1/me": [json(401, {})],
      "/api/v1/auth/refresh": [json(200, pair(1))],
    });
    await expect(api.get("/api/v1/me")).rejects.toMatchObject({ status: 401 });
    expect(refreshCalls(seen)).toHaveLength(1);
    expect(seen.filter((s) => s.url.endsWith("/me"))).toHaveLength(2);
  });

  it("renewal answered 503 then 200: one pause of 1.2 s, the call succeeds", async () => {
    vi.useFakeTimers();
    signIn(0);
    const seen = server({
      "/api/v1/me": [meWith(1)],
      "/api/v1/auth/refresh": [json(503, {}), json(200, pair(1))],
    });
    const call = api.get("/api/v1/me");
    await vi.advanceTimersByTimeAsync(1199);
    expect(refreshCalls(seen)).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    await expect(call).resolves.toEqual({ id: "u1" });
    expect(refreshCalls(seen)).toHaveLength(2);
  });

  it("renewal failing twice on the network: pause of 0.8 s, transient, session kept, call fails 401", async () => {
    vi.useFakeTimers();
    signIn(0);
    const seen = server({
      "/api/v1/me": [json(401, { detail: "expired" })],
      "/api/v1/auth/refresh": ["network"],
    });
    const call = api.get("/api/v1/me").catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(799);
    expect(refreshCalls(seen)).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(await call).toMatchObject({ status: 401, message: "expired" });
    expect(refreshCalls(seen)).toHaveLength(2);
    expect(useAuthStore.getState()).toMatchObject({
      accessToken: "access-0",
      refreshToken: "refresh-0",
    });
  });

  it("renewal refused with 401 after another window stored a new pair: adopted, call re-sent", async () => {
    signIn(0);
    const seen = server({
      "/api/v1/me": [meWith(1)],
      "/api/v1/auth/refresh": [
        () => {
          storeOtherWindowPair(1);
          return json(401, { detail: "refresh token already used" });
        },
      ],
    });
    await expect(api.get("/api/v1/me")).resolves.toEqual({ id: "u1" });
    expect(seen.at(-1)!.auth).toBe("Bearer access-1");
    expect(useAuthStore.getState()).toMatchObject({
      accessToken: "access-1",
      refreshToken: "refresh-1",
    });
  });

  it("tokens another window stored before the renewal are adopted without a request", async () => {
    signIn(0);
    storeOtherWindowPair(2);
    const seen = server({});
    await expect(refreshOnce("access-0")).resolves.toBe("ok");
    expect(seen).toHaveLength(0);
    expect(useAuthStore.getState().accessToken).toBe("access-2");
  });
});

describe("renewal outcomes", () => {
  it.each([
    { name: "success", replies: [json(200, pair(1))], outcome: "ok", signedIn: true },
    { name: "refused with 401", replies: [json(401, {})], outcome: "invalid", signedIn: false },
    { name: "refused with 400", replies: [json(400, {})], outcome: "transient", signedIn: true },
    {
      name: "500 twice",
      replies: [json(500, {}), json(502, {})],
      outcome: "transient",
      signedIn: true,
    },
  ])("$name → $outcome", async ({ replies, outcome, signedIn }) => {
    vi.useFakeTimers();
    signIn(0);
    server({ "/api/v1/auth/refresh": replies });
    const p = refreshOnce();
    await vi.advanceTimersByTimeAsync(1200);
    expect(await p).toBe(outcome);
    expect(useAuthStore.getState().accessToken !== null).toBe(signedIn);
  });

  it("without a refresh token: invalid, nothing sent", async () => {
    const seen = server({});
    await expect(refreshOnce()).resolves.toBe("invalid");
    expect(seen).toHaveLength(0);
  });

  it("a stale token that this window has already replaced: ok, nothing sent", async () => {
    signIn(3);
    const seen = server({});
    await expect(refreshOnce("access-2")).resolves.toBe("ok");
    expect(seen).toHaveLength(0);
  });

  it("the request: JSON body with the family token when held, no bearer header", async () => {
    signIn(0, { tovrinToken: "fam" });
    const seen = server({ "/api/v1/auth/refresh": [json(200, { ...pair(1), user_id: "u2" })] });
    await refreshOnce();
    expect(seen[0]).toMatchObject({ method: "POST", auth: null, contentType: "application/json" });
    expect(JSON.parse(String(seen[0]!.body))).toEqual({
      refresh_token: "refresh-0",
      tovrin_token: "fam",
    });
    expect(useAuthStore.getState()).toMatchObject({ userId: "u2", tovrinToken: "fam" });
  });

  it("a success answer that is not JSON fails the waiting calls with the parse error", async () => {
    signIn(0);
    server({ "/api/v1/me": [json(401, {})], "/api/v1/auth/refresh": [text(200, "<html>")] });
    await expect(api.get("/api/v1/me")).rejects.toBeInstanceOf(SyntaxError);
  });

  it("refreshSession starts a new renewal once the previous one settled", async () => {
    signIn(0);
    const seen = server({ "/api/v1/auth/refresh": [json(200, pair(1)), json(200, pair(2))] });
    await expect(refreshSession()).resolves.toBe(true);
    await expect(refreshSession()).resolves.toBe(true);
    expect(refreshCalls(seen)).toHaveLength(2);
  });
});

describe("the browser lock across windows", () => {
  // A minimal exclusive lock manager shared by "windows" in this test.
  function fakeLocks() {
    let tail: Promise<unknown> = Promise.resolve();
    const requests: { name: string; mode?: string }[] = [];
    const locks = {
      request: (name: string, options: { mode?: string }, cb: () => Promise<unknown>) => {
        requests.push({ name, mode: options.mode });
        const run = tail.then(cb);
        tail = run.catch(() => undefined);
        return run;
      },
    };
    vi.stubGlobal("navigator", { ...navigator, locks });
    return { locks, requests };
  }

  it('renews under the exclusive lock "tv-auth-refresh"', async () => {
    const { requests } = fakeLocks();
    signIn(0);
    server({ "/api/v1/auth/refresh": [json(200, pair(1))] });
    await refreshOnce();
    expect(requests).toEqual([{ name: "tv-auth-refresh", mode: "exclusive" }]);
  });

  it("waits for another window's renewal and then uses its stored pair", async () => {
    const { locks } = fakeLocks();
    signIn(0);
    let release!: () => void;
    // The other window holds the lock, renews and stores the new pair before letting go.
    void locks.request("tv-auth-refresh", { mode: "exclusive" }, async () => {
      await new Promise<void>((r) => (release = r));
      storeOtherWindowPair(1);
    });
    const seen = server({ "/api/v1/me": [meWith(1)] });
    const call = api.get("/api/v1/me");
    await vi.waitFor(() => expect(seen).toHaveLength(1));
    release();
    await expect(call).resolves.toEqual({ id: "u1" });
    expect(refreshCalls(seen)).toHaveLength(0);
  });
});

describe("response handling", () => {
  it.each([
    {
      name: "JSON object with detail",
      reply: json(403, { detail: "Нет доступа" }),
      message: "Нет доступа",
      body: { detail: "Нет доступа" },
    },
    {
      name: "detail that is not text",
      reply: json(422, { detail: [{ loc: "x" }] }),
      message: '[{"loc":"x"}]',
      body: { detail: [{ loc: "x" }] },
    },
    {
      name: "502 without detail",
      reply: json(502, { error: "x" }),
      message: "HTTP 502",
      body: { error: "x" },
    },
    {
      name: "error body that is not JSON",
      reply: text(500, "Internal error"),
      message: "HTTP 500",
      body: "Internal error",
    },
    { name: "empty error body", reply: text(404, ""), message: "HTTP 404", body: null },
  ])("failure: $name", async ({ reply, message, body }) => {
    server({ "/x": [reply] });
    const err = (await api.get("/x").catch((e: unknown) => e)) as ApiError;
    expect(err).toBeInstanceOf(ApiError);
    expect(err).toMatchObject({ code: "API_ERROR", message, body });
  });

  it.each([
    ["an empty success body gives null", text(200, ""), null],
    ["a 204 gives nothing", new Response(null, { status: 204 }), undefined],
    ["a text body stays text", text(200, "plain"), "plain"],
    ["JSON is parsed", json(201, { id: 1 }), { id: 1 }],
  ])("%s", async (_, reply, value) => {
    server({ "/x": [reply] });
    expect(await api.post("/x", { a: 1 })).toEqual(value);
  });

  it("a network failure is the browser's error, not retried", async () => {
    signIn(0);
    const seen = server({ "/x": ["network"] });
    await expect(api.get("/x")).rejects.toBeInstanceOf(TypeError);
    expect(seen).toHaveLength(1);
  });

  it.each([
    { name: "post without a body", call: () => api.post("/x"), body: undefined, type: null },
    {
      name: "post with a body",
      call: () => api.post("/x", { a: 1 }),
      body: '{"a":1}',
      type: "application/json",
    },
    {
      name: "put with null",
      call: () => api.put("/x", null),
      body: "null",
      type: "application/json",
    },
    { name: "delete", call: () => api.delete("/x"), body: undefined, type: null },
  ])("$name", async ({ call, body, type }) => {
    const seen = server({ "/x": [text(200, "")] });
    await call();
    expect(seen[0]).toMatchObject({ body, contentType: type });
  });

  it("upload sends the form unchanged and leaves its content type to the browser", async () => {
    const seen = server({ "/up": [text(200, "")] });
    const form = new FormData();
    form.append("f", "v");
    await api.upload("/up", form);
    expect(seen[0]).toMatchObject({ method: "POST", body: form, contentType: null });
  });

  it("the caller's own content type and authorization stay", async () => {
    signIn(0);
    const seen = server({ "/x": [text(200, "")] });
    await apiFetch("/x", {
      method: "POST",
      body: "a=1",
      headers: { "Content-Type": "text/plain", Authorization: "Basic x" },
    });
    expect(seen[0]).toMatchObject({ contentType: "text/plain", auth: "Basic x" });
  });
});

describe("the bearer token goes to the API server only", () => {
  it.each([
    ["a path under the base", "/api/v1/me", "Bearer access-0"],
    ["an absolute URL on the API origin", `${BASE}/api/v1/me`, "Bearer access-0"],
    ["an absolute URL elsewhere", "https://cdn.example.org/file.json", null],
    ["the same host on another port", "http://api.test:8080/x", null],
  ])("%s", async (_, path, auth) => {
    signIn(0);
    const seen = server({
      [path.startsWith(BASE) ? path.slice(BASE.length) : path]: [text(200, "")],
    });
    await api.get(path);
    expect(seen[0]!.auth).toBe(auth);
  });

  it("a 401 from another origin is not renewed", async () => {
    signIn(0);
    const seen = server({ "https://cdn.example.org/x": [json(401, {})] });
    await expect(api.get("https://cdn.example.org/x")).rejects.toMatchObject({ status: 401 });
    expect(seen).toHaveLength(1);
  });
});

describe("gatewayUrl", () => {
  it.each([
    ["http://10.1.2.3:8080", "ws://10.1.2.3:8080/gateway"],
    ["https://api.example.org", "wss://api.example.org/gateway"],
  ])("%s → %s", (base, url) => {
    useSettingsStore.setState({ apiBase: base });
    expect(gatewayUrl()).toBe(url);
  });
});

describe("localDeviceId", () => {
  it("makes a UUID without hyphens once and keeps it", () => {
    const id = localDeviceId();
    expect(id).toMatch(/^[0-9a-f]{32}$/);
    expect(localDeviceId()).toBe(id);
    expect(localStorage.getItem("tv.deviceId")).toBe(id);
  });

  it("returns a stored id as it is", () => {
    localStorage.setItem("tv.deviceId", "abc123xyz0");
    expect(localDeviceId()).toBe("abc123xyz0");
  });

  it("returns the empty text when storage fails", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    expect(localDeviceId()).toBe("");
  });
});
