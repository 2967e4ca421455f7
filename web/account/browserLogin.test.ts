import { afterEach, describe, expect, it } from "vitest";
import { installFakeIpc, removeFakeIpc } from "@framework/testing/fakeIpc";
import { failureStatus } from "./errorTexts";
import {
  BrowserLoginError,
  browserLogin,
  browserLoginAvailable,
  cancelBrowserLogin,
  takeLoginFromHash,
} from "./browserLogin";

afterEach(() => {
  removeFakeIpc();
  window.history.replaceState(null, "", "/");
});

describe("takeLoginFromHash", () => {
  it.each<{
    name: string;
    hash: string;
    result: ReturnType<typeof takeLoginFromHash>;
    stays: boolean;
  }>([
    {
      name: "a token",
      hash: "#tovrin_login=tok-123",
      result: { token: "tok-123", error: null },
      stays: false,
    },
    {
      name: "an error",
      hash: "#tovrin_login_error=timeout",
      result: { token: null, error: "timeout" },
      stays: false,
    },
    {
      name: "a form-encoded token",
      hash: "#tovrin_login=a%2Fb+c%3D",
      result: { token: "a/b c=", error: null },
      stays: false,
    },
    {
      name: "a token and an error",
      hash: "#tovrin_login=t&tovrin_login_error=no_token",
      result: { token: "t", error: "no_token" },
      stays: false,
    },
    {
      name: "an error key first, then the token",
      hash: "#tovrin_login_error=&tovrin_login=t",
      result: { token: "t", error: null },
      stays: false,
    },
    { name: "an empty token", hash: "#tovrin_login=", result: null, stays: false },
    { name: "an empty error", hash: "#tovrin_login_error=", result: null, stays: false },
    {
      name: "the key after another parameter",
      hash: "#x=1&tovrin_login=t",
      result: null,
      stays: true,
    },
    {
      name: "the key inside another value",
      hash: "#next=#tovrin_login=t",
      result: null,
      stays: true,
    },
    { name: "the key without =", hash: "#tovrin_login", result: null, stays: true },
    { name: "a longer key", hash: "#tovrin_logins=t", result: null, stays: true },
    { name: "the overlay hash", hash: "#overlay", result: null, stays: true },
  ])("$name", ({ hash, result, stays }) => {
    window.history.replaceState({ keep: 1 }, "", `/app/index.html?ref=abc${hash}`);
    expect(takeLoginFromHash()).toEqual(result);
    expect(window.location.pathname + window.location.search).toBe("/app/index.html?ref=abc");
    expect(window.location.hash).toBe(stays ? hash : "");
    expect(window.history.state).toEqual({ keep: 1 });
  });

  it("no hash at all gives null", () => {
    expect(takeLoginFromHash()).toBeNull();
  });

  it("a history that refuses the new address still gives the result", () => {
    const location = { hash: "#tovrin_login=t", pathname: "/", search: "" } as Location;
    const history = {
      state: null,
      replaceState: () => {
        throw new DOMException("refused", "SecurityError");
      },
    } as unknown as History;
    expect(takeLoginFromHash(location, history)).toEqual({ token: "t", error: null });
  });
});

describe("browserLogin", () => {
  it("asks the host for a sign-in with the provider and resolves with the token", async () => {
    const ipc = installFakeIpc(() => ({ ok: "site-token" }));
    expect(browserLoginAvailable()).toBe(true);
    await expect(browserLogin("github")).resolves.toBe("site-token");
    expect(ipc.lastCall()).toMatchObject({
      cmd: "tovrin_browser_login",
      args: { provider: "github" },
    });
  });

  it("names no provider when none is given", async () => {
    const ipc = installFakeIpc(() => ({ ok: "t" }));
    await browserLogin();
    expect(ipc.lastCall().args.provider ?? null).toBeNull();
  });

  it.each(["cancelled", "timeout", "open_failed: xdg-open: not found"])(
    "a host error %j becomes an error with that message and no status",
    async (code) => {
      installFakeIpc(() => ({ err: code }));
      const failure = await browserLogin("google").catch((e: unknown) => e);
      expect(failure).toBeInstanceOf(BrowserLoginError);
      expect((failure as Error).message).toBe(code);
      expect(failureStatus(failure)).toBeUndefined();
    },
  );

  it("outside the desktop shell it is unavailable and fails without a status", async () => {
    expect(browserLoginAvailable()).toBe(false);
    const failure = await browserLogin("google").catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(BrowserLoginError);
    expect(failureStatus(failure)).toBeUndefined();
  });
});

describe("cancelBrowserLogin", () => {
  it("sends the cancel and ignores its failure", async () => {
    const ipc = installFakeIpc(() => ({ err: "Command tovrin_browser_login_cancel not found" }));
    await expect(cancelBrowserLogin()).resolves.toBeUndefined();
    expect(ipc.lastCall().cmd).toBe("tovrin_browser_login_cancel");
  });

  it("does nothing outside the desktop shell", async () => {
    await expect(cancelBrowserLogin()).resolves.toBeUndefined();
  });
});
