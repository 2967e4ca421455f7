// The session against the devserver: kept across a reload, renewed once on a 401, ended by
// the gateway's fault 4005.
import type { Browser, BrowserContext, Page, Response } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import {
  createUser,
  devserverPresent,
  seededContext,
  startStack,
  stopStack,
  storedAuth,
  type DevServer,
  type Running,
  type Tokens,
} from "./harness";

const NOTICE =
  "Сессия Tovrin завершена (вход выполнен в другом приложении или токен отозван). Войдите снова.";

describe.skipIf(!devserverPresent())("session against the devserver", () => {
  let browser: Browser;
  let page: Running;
  let dev: DevServer;
  let dead: string;
  let n = 0;

  beforeAll(async () => {
    ({ browser, page, dev, dead } = await startStack());
  });

  afterAll(() => stopStack({ browser, page, dev }));

  beforeEach(async () => {
    await dev.call("POST", "/__test/fail/clear");
  });

  async function signedInUser() {
    n++;
    const user = await createUser(dev, "e2e_user", n, { display_name: `Игрок ${n}` });
    return { username: user.username, displayName: `Игрок ${n}`, tokens: await user.signIn() };
  }

  // Two candidates (the devserver and a dead port), so the start probes and picks the devserver.
  async function openSignedIn(tokens: Tokens): Promise<{ ctx: BrowserContext; tab: Page }> {
    const ctx = await seededContext(browser, {
      settings: { servers: [dev.url, dead] },
      auth: storedAuth(tokens),
    });
    return { ctx, tab: await ctx.newPage() };
  }

  const stored = (tab: Page) =>
    tab.evaluate(() => JSON.parse(localStorage.getItem("tovrin-auth") ?? "null")?.state);

  async function waitIdentified(userId: string) {
    for (let i = 0; i < 100; i++) {
      const { connections } = await dev.call<{
        connections: { user_id: string; identified: boolean }[];
      }>("GET", "/__test/gateway/connections");
      if (connections.some((c) => c.user_id === userId && c.identified)) return;
      await new Promise((r) => setTimeout(r, 100));
    }
    throw new Error("the page's gateway never signed on");
  }

  it("a session survives a reload", async () => {
    const { tokens, displayName } = await signedInUser();
    const { ctx, tab } = await openSignedIn(tokens);
    await tab.goto(page.url);
    await expect
      .poll(() => tab.locator('[data-testid="user-name"]').textContent())
      .toBe(displayName);
    await tab.reload();
    await expect
      .poll(() => tab.locator('[data-testid="user-name"]').textContent())
      .toBe(displayName);
    expect(await stored(tab)).toMatchObject({
      accessToken: tokens.access_token,
      refreshToken: tokens.refresh_token,
      userId: tokens.user_id,
    });
    await ctx.close();
  });

  it("a 401 renews the tokens once and the call is sent again with the new token", async () => {
    const { tokens, displayName } = await signedInUser();
    await dev.call("POST", "/__test/fail", {
      path: "/api/v1/users/me",
      method: "GET",
      status: 401,
      detail: "Token expired",
      count: 1,
    });
    const { ctx, tab } = await openSignedIn(tokens);
    const seen: { path: string; auth: string | undefined; status?: number }[] = [];
    tab.on("response", (res: Response) => {
      const r = res.request();
      const path = new URL(r.url()).pathname;
      if (path.startsWith("/api/") && r.method() !== "OPTIONS") {
        seen.push({ path, auth: r.headers().authorization, status: res.status() });
      }
    });
    await tab.goto(page.url);
    await expect
      .poll(() => tab.locator('[data-testid="user-name"]').textContent())
      .toBe(displayName);
    await expect.poll(async () => (await stored(tab))?.accessToken).not.toBe(tokens.access_token);
    const renewed = (await stored(tab)) as { accessToken: string; refreshToken: string };
    expect(renewed.refreshToken).not.toBe(tokens.refresh_token);
    await tab.waitForTimeout(500);
    expect(seen.filter((s) => s.path === "/api/v1/auth/refresh")).toEqual([
      { path: "/api/v1/auth/refresh", auth: undefined, status: 200 },
    ]);
    // The gateway's READY also fetches the user record, with whichever token it then holds.
    const me = seen.filter((s) => s.path === "/api/v1/users/me");
    expect(me.filter((s) => s.status === 401)).toEqual([
      { path: "/api/v1/users/me", auth: `Bearer ${tokens.access_token}`, status: 401 },
    ]);
    expect(me).toContainEqual({
      path: "/api/v1/users/me",
      auth: `Bearer ${renewed.accessToken}`,
      status: 200,
    });
    await ctx.close();
  });

  it("the gateway's fault 4005 signs the user out and leaves the notice", async () => {
    const { tokens, displayName } = await signedInUser();
    const { ctx, tab } = await openSignedIn(tokens);
    await tab.goto(page.url);
    await expect
      .poll(() => tab.locator('[data-testid="user-name"]').textContent())
      .toBe(displayName);
    await waitIdentified(tokens.user_id);
    await dev.call("POST", "/__test/gateway/fault", { user: tokens.user_id, code: 4005 });
    await tab.waitForSelector('[data-testid="signed-out"]');
    expect(await tab.locator('[data-testid="login-notice"]').textContent()).toBe(NOTICE);
    expect(await stored(tab)).toEqual({
      accessToken: null,
      refreshToken: null,
      userId: null,
      username: null,
      tovrinToken: null,
    });
    await ctx.close();
  });
});
