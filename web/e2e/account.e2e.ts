// The family-account sign-in against the devserver: password sign-in that survives a reload,
// sign-out that ends the server's session, and a wrong password.
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { AccountHooks } from "../account/automation";
import {
  createUser,
  devserverPresent,
  seededContext,
  startStack,
  stopStack,
  type DevServer,
  type Running,
} from "./harness";

interface StoredAuth {
  accessToken: string | null;
  refreshToken: string | null;
  userId: string | null;
  username: string | null;
  tovrinToken: string | null;
}

const LOGIN_SCREEN = '[data-testid="signed-out"]';

describe.skipIf(!devserverPresent())("family-account sign-in against the devserver", () => {
  let browser: Browser;
  let page: Running;
  let dev: DevServer;
  let dead: string;
  let n = 0;

  beforeAll(async () => {
    ({ browser, page, dev, dead } = await startStack());
  });

  afterAll(() => stopStack({ browser, page, dev }));

  async function newUser() {
    n++;
    const { id, username, password } = await createUser(dev, "acct", n);
    return { id, username, email: `${username}@example.test`, password };
  }

  // Two candidates (the devserver and a dead port), so the start probes and picks the devserver.
  async function openSignedOut(): Promise<{ ctx: BrowserContext; tab: Page }> {
    const ctx = await seededContext(browser, { settings: { servers: [dev.url, dead] } });
    const tab = await ctx.newPage();
    await tab.goto(page.url);
    await tab.waitForSelector(LOGIN_SCREEN);
    return { ctx, tab };
  }

  const stored = (tab: Page) =>
    tab.evaluate(
      () =>
        (JSON.parse(localStorage.getItem("tovrin-auth") ?? "null") as { state: StoredAuth } | null)
          ?.state ?? null,
    );

  async function signIn(tab: Page, login: string, password: string) {
    await tab.getByPlaceholder("Почта или никнейм").fill(login);
    await tab.getByPlaceholder("Пароль").fill(password);
    await tab.getByRole("button", { name: "Войти", exact: true }).click();
  }

  it("signs in with e-mail and password, stays signed in after a reload, and signs out", async () => {
    const user = await newUser();
    const { ctx, tab } = await openSignedOut();

    await signIn(tab, `  ${user.email} `, user.password);
    await tab.waitForSelector(LOGIN_SCREEN, { state: "detached" });
    const session = await stored(tab);
    expect(session).toMatchObject({ userId: user.id, username: user.username });
    expect(session?.accessToken).toBeTruthy();
    expect(session?.refreshToken).toBeTruthy();
    expect(session?.tovrinToken).toBeTruthy();

    await tab.reload();
    await tab.waitForSelector("#root main");
    expect(await tab.locator(LOGIN_SCREEN).count()).toBe(0);
    expect((await stored(tab))?.accessToken).toBe(session?.accessToken);

    const since = Date.now();
    await tab.evaluate(() =>
      (window as unknown as { __tvAccount: AccountHooks }).__tvAccount.logout(),
    );
    await tab.waitForSelector(LOGIN_SCREEN);
    expect(await stored(tab)).toMatchObject({
      accessToken: null,
      refreshToken: null,
      userId: null,
      tovrinToken: null,
    });
    const { requests } = await dev.call<{ requests: { status: number; authorized: boolean }[] }>(
      "GET",
      `/__test/requests?path=/api/v1/auth/logout&method=POST&since=${since}`,
    );
    expect(requests).toMatchObject([{ status: 204, authorized: true }]);
    // The server's session is over: its refresh token buys nothing any more.
    await expect(
      dev.call("POST", "/api/v1/auth/refresh", { refresh_token: session?.refreshToken }),
    ).rejects.toThrow(/401/);

    await tab.reload();
    await tab.waitForSelector(LOGIN_SCREEN);
    await ctx.close();
  });

  it("a wrong password shows its text and keeps both fields", async () => {
    const user = await newUser();
    const { ctx, tab } = await openSignedOut();

    await signIn(tab, user.username, "not-the-password");
    const error = tab.getByRole("alert");
    await expect.poll(() => error.textContent()).toBe("Неверный логин или пароль");
    expect(await tab.getByPlaceholder("Почта или никнейм").inputValue()).toBe(user.username);
    expect(await tab.getByPlaceholder("Пароль").inputValue()).toBe("not-the-password");
    expect(await tab.getByRole("button", { name: "Войти", exact: true }).isEnabled()).toBe(true);
    expect((await stored(tab))?.accessToken ?? null).toBeNull();

    // The right password then signs in from the same screen.
    await tab.getByPlaceholder("Пароль").fill(user.password);
    await tab.getByRole("button", { name: "Войти", exact: true }).click();
    await tab.waitForSelector(LOGIN_SCREEN, { state: "detached" });
    await ctx.close();
  });
});
