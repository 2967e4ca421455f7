import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { closeGatewayForSignOut } from "@engine/gatewaySession";
import { ApiError } from "@shell/session/api";
import { useAuthStore } from "@shell/session/session";
import {
  changePassword,
  completeBrowserLogin,
  exchangeBrowserToken,
  logout,
  logoutAll,
  passwordSignIn,
  postLogout,
  signInWithPassword,
} from "./accountApi";
import {
  ANSWER,
  ME,
  empty,
  fakeServer,
  json,
  recordAuthWrites,
  resetStores,
  type Reply,
} from "./testServer";

vi.mock("@engine/gatewaySession", () => ({ closeGatewayForSignOut: vi.fn() }));

const TOKEN_FIELDS = ["accessToken", "refreshToken", "userId", "username"];

beforeEach(resetStores);
afterEach(() => {
  vi.useRealTimers();
});

describe("request bodies", () => {
  it("the password sign-in sends the login under email, with the app name", async () => {
    const seen = fakeServer({ "/api/v1/auth/tovrin": [json(200, ANSWER)] });
    await expect(signInWithPassword("anna", " pw ")).resolves.toEqual(ANSWER);
    expect(seen[0]).toMatchObject({
      method: "POST",
      body: { email: "anna", password: " pw ", app: "vyre-desktop" },
    });
  });

  it("the token exchange sends the token with the app name", async () => {
    const seen = fakeServer({ "/api/v1/auth/tovrin": [json(200, ANSWER)] });
    await exchangeBrowserToken("site-token");
    expect(seen[0]!.body).toEqual({ token: "site-token", app: "vyre-desktop" });
  });

  it("sign-out on all devices sends no body", async () => {
    useAuthStore.setState({ accessToken: "access-1" });
    const seen = fakeServer({ "/api/v1/auth/logout-all": [empty()] });
    await logoutAll();
    expect(seen[0]).toMatchObject({ method: "POST", body: undefined });
    expect(seen[0]!.headers.get("Content-Type")).toBeNull();
    expect(seen[0]!.headers.get("Authorization")).toBe("Bearer access-1");
  });

  it("the password change sends both passwords", async () => {
    const seen = fakeServer({ "/api/v1/auth/change-password": [empty()] });
    await changePassword("old pw", "new pw");
    expect(seen[0]!.body).toEqual({ current_password: "old pw", new_password: "new pw" });
  });

  it.each([
    ["logoutAll", () => logoutAll(), "/api/v1/auth/logout-all"],
    ["changePassword", () => changePassword("a", "b"), "/api/v1/auth/change-password"],
  ])("%s passes its failure on", async (_, call, path) => {
    fakeServer({ [path]: [json(400, { detail: "Неверный текущий пароль" })] });
    await expect(call()).rejects.toMatchObject({ status: 400, message: "Неверный текущий пароль" });
  });

  it.each([
    {
      name: "refresh and family tokens stored",
      stored: { refreshToken: "refresh-1", tovrinToken: "family-1" },
      body: { refresh_token: "refresh-1" },
      family: "family-1",
    },
    {
      name: "no family token",
      stored: { refreshToken: "refresh-1", tovrinToken: null },
      body: { refresh_token: "refresh-1" },
      family: null,
    },
    {
      name: "no refresh token",
      stored: { refreshToken: null, tovrinToken: "family-1" },
      body: {},
      family: "family-1",
    },
    { name: "neither", stored: { refreshToken: null, tovrinToken: null }, body: {}, family: null },
  ])("postLogout with $name", async ({ stored, body, family }) => {
    useAuthStore.setState({ accessToken: "access-1", ...stored });
    const seen = fakeServer({ "/api/v1/auth/logout": [empty()] });
    await postLogout();
    expect(seen[0]!.method).toBe("POST");
    expect(seen[0]!.body).toEqual(body);
    expect(seen[0]!.headers.get("X-Tovrin-Token")).toBe(family);
    expect(seen[0]!.headers.get("Authorization")).toBe("Bearer access-1");
  });
});

describe("logout", () => {
  const signedIn = () =>
    useAuthStore.setState({
      accessToken: "access-1",
      refreshToken: "refresh-1",
      userId: "u1",
      username: "anna",
      user: ME,
      tovrinToken: "family-1",
    });

  const cleared = () => {
    const s = useAuthStore.getState();
    return [s.accessToken, s.refreshToken, s.userId, s.username, s.user, s.tovrinToken].every(
      (v) => v === null,
    );
  };

  it.each<{ name: string; reply: Reply; clearedAt: number }>([
    { name: "the server answers", reply: empty(), clearedAt: 0 },
    { name: "the server fails", reply: json(500, { detail: "down" }), clearedAt: 0 },
    { name: "the session is already gone", reply: json(401, { detail: "expired" }), clearedAt: 0 },
    { name: "the network fails", reply: "network", clearedAt: 0 },
    { name: "the server never answers", reply: "hang", clearedAt: 3000 },
    {
      name: "the server answers after 5 s",
      reply: () => new Promise<Response>((r) => setTimeout(() => r(empty()), 5000)),
      clearedAt: 3000,
    },
  ])("clears the session when $name, at $clearedAt ms", async ({ reply, clearedAt }) => {
    vi.useFakeTimers();
    signedIn();
    const seen = fakeServer({ "/api/v1/auth/logout": [reply] });
    let done = false;
    const running = logout().then(() => (done = true));
    if (clearedAt > 0) {
      await vi.advanceTimersByTimeAsync(clearedAt - 1);
      expect([cleared(), done]).toEqual([false, false]);
    }
    await vi.advanceTimersByTimeAsync(1);
    expect([cleared(), done]).toEqual([true, true]);
    await running;
    expect(seen.map((s) => s.path)).toEqual(["/api/v1/auth/logout"]);
    // The renewal is never tried for a sign-out.
    await vi.advanceTimersByTimeAsync(5000);
    expect(seen).toHaveLength(1);
  });

  it("closes this device's gateway link before the server hears of the sign-out", async () => {
    signedIn();
    const order: string[] = [];
    vi.mocked(closeGatewayForSignOut).mockImplementation(() => order.push("gateway closed"));
    const seen = fakeServer({
      "/api/v1/auth/logout": [
        () => {
          order.push("logout sent");
          return Promise.resolve(empty());
        },
      ],
    });
    await logout();
    expect(order).toEqual(["gateway closed", "logout sent"]);
    expect(seen).toHaveLength(1);
  });

  it("sends nothing without an access token and clears at once", async () => {
    useAuthStore.setState({ refreshToken: "refresh-1", tovrinToken: "family-1" });
    const seen = fakeServer({});
    await logout();
    expect(seen).toEqual([]);
    expect(cleared()).toBe(true);
  });

  it("keeps the notice", async () => {
    useAuthStore.setState({ notice: "Сессия завершена" });
    fakeServer({});
    await logout();
    expect(useAuthStore.getState().notice).toBe("Сессия завершена");
  });
});

describe("sign-in sequences", () => {
  it.each([
    {
      name: "password",
      run: () => passwordSignIn("  anna@example.test \t", "  secret "),
      body: { email: "anna@example.test", password: "  secret ", app: "vyre-desktop" },
    },
    {
      name: "browser token",
      run: () => completeBrowserLogin("site-token"),
      body: { token: "site-token", app: "vyre-desktop" },
    },
  ])("$name: family token, then tokens, then the user record", async ({ run, body }) => {
    const seen = fakeServer({
      "/api/v1/auth/tovrin": [json(200, ANSWER)],
      "/api/v1/users/me": [json(200, ME)],
    });
    const writes = recordAuthWrites();
    await run();
    expect(seen[0]!.body).toEqual(body);
    expect(writes).toEqual([["tovrinToken"], TOKEN_FIELDS, ["user"]]);
    expect(seen[1]!.headers.get("Authorization")).toBe("Bearer access-1");
    expect(useAuthStore.getState()).toMatchObject({
      accessToken: "access-1",
      refreshToken: "refresh-1",
      userId: "u1",
      username: "anna",
      tovrinToken: "family-1",
      user: ME,
    });
  });

  it("a failed user fetch after the sign-in is ignored and leaves the record empty", async () => {
    fakeServer({
      "/api/v1/auth/tovrin": [json(200, ANSWER)],
      "/api/v1/users/me": ["network"],
    });
    const writes = recordAuthWrites();
    await expect(passwordSignIn("anna", "pw")).resolves.toBeUndefined();
    expect(writes).toEqual([["tovrinToken"], TOKEN_FIELDS]);
    expect(useAuthStore.getState().user).toBeNull();
  });

  it("a refused sign-in changes nothing", async () => {
    fakeServer({ "/api/v1/auth/tovrin": [json(401, { detail: "Неверный логин или пароль" })] });
    const writes = recordAuthWrites();
    const failure = await passwordSignIn("anna", "bad").catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(ApiError);
    expect(failure).toMatchObject({ status: 401 });
    expect(writes).toEqual([]);
  });

  it("a 401 of the sign-in is not answered by a renewal", async () => {
    useAuthStore.setState({ accessToken: "old", refreshToken: "refresh-0" });
    const seen = fakeServer({ "/api/v1/auth/tovrin": [json(401, { detail: "no" })] });
    await completeBrowserLogin("t").catch(() => undefined);
    expect(seen.map((s) => s.path)).toEqual(["/api/v1/auth/tovrin"]);
  });
});
