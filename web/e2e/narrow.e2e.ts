// The narrow-screen shell in chromium against the devserver: a 600 px wide page.
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  devserverPresent,
  seededContext,
  startStack,
  stopStack,
  storedAuth,
  type DevServer,
  type Running,
  type Tokens,
} from "./harness";

describe.skipIf(!devserverPresent())("narrow-screen shell", () => {
  let browser: Browser;
  let page: Running;
  let dev: DevServer;
  let ctx: BrowserContext;
  let tab: Page;
  const errors: string[] = [];

  beforeAll(async () => {
    let dead: string;
    ({ browser, page, dev, dead } = await startStack());
    const state = await dev.call<{ demo_password: string }>("GET", "/__test/state");
    const tokens = await dev.call<Tokens>("POST", "/api/v1/auth/tovrin", {
      email: "demo",
      password: state.demo_password,
    });
    ctx = await seededContext(browser, {
      // Two candidates, so that the start probes them and picks the devserver.
      settings: { servers: [dev.url, dead] },
      auth: storedAuth(tokens),
    });
    // The release notes were seen: their dialog would cover the shell.
    await ctx.addInitScript(() => localStorage.setItem("tv-seen-changelog-version", "1.0.0"));
    tab = await ctx.newPage();
    tab.on("pageerror", (e) => errors.push(String(e)));
    await tab.setViewportSize({ width: 600, height: 900 });
    await tab.goto(page.url);
    await tab.waitForSelector('[data-testid="narrow-shell"]');
    await tab.waitForSelector("#tv-splash", { state: "detached" });
  });

  afterAll(async () => {
    await ctx?.close();
    await stopStack({ browser, page, dev });
  });

  const tabLabels = () => tab.locator(".tv-narrow-tabs [data-tab] .tv-tab-label").allTextContents();

  it("shows the header and the five tabs instead of the desktop layout", async () => {
    // Without a channel of the guild view the channel drawer opens by itself; its scrim closes it.
    if (await tab.locator('[data-testid="channel-drawer"]').count()) {
      await tab.locator('[data-testid="drawer-scrim"]').click({ position: { x: 590, y: 450 } });
      await tab.waitForSelector('[data-testid="channel-drawer"]', { state: "detached" });
    }
    expect(await tabLabels()).toEqual(["Главная", "Каналы", "Диалоги", "Друзья", "Ещё"]);
    expect(await tab.locator(".titlebar-drag").count()).toBe(0);
    const box = await tab.locator('[data-testid="narrow-shell"]').boundingBox();
    expect(box?.width).toBe(600);
    const header = await tab.locator(".tv-narrow-header").boundingBox();
    expect(header?.height).toBe(48);
  });

  it("'Диалоги' shows the DM list with the demo's friend; 'Ещё' opens the sheet", async () => {
    await tab.locator('[data-tab="dms"]').click();
    await tab.waitForSelector('[data-testid="mobile-dm-list"]');
    await expect
      .poll(() => tab.locator(".tv-mdm-list .tv-mdm-name").allTextContents(), { timeout: 10_000 })
      .toContain("Друг");
    expect(await tab.locator('[data-tab="dms"]').getAttribute("aria-current")).toBe("page");

    await tab.locator('[data-tab="more"]').click();
    await tab.waitForSelector('[data-testid="more-sheet"]');
    expect(await tab.locator('[data-tab="more"]').getAttribute("aria-current")).toBe("page");
    await tab.keyboard.press("Escape");
    await tab.waitForSelector('[data-testid="more-sheet"]', { state: "detached" });
  });

  it("'Каналы' returns to the guild; pressed again it opens the channel drawer, a channel closes it", async () => {
    await tab.locator('[data-tab="chats"]').click();
    await expect
      .poll(() => tab.locator('[data-tab="chats"]').getAttribute("aria-current"), {
        timeout: 10_000,
      })
      .toBe("page");
    if ((await tab.locator('[data-testid="channel-drawer"]').count()) === 0) {
      await tab.locator('[data-tab="chats"]').click();
    }
    const drawer = tab.locator('[data-testid="channel-drawer"]');
    await drawer.waitFor();
    await drawer.locator("[data-drawer-nav]").first().click();
    await drawer.waitFor({ state: "detached" });
  });

  it("a wider window goes back to the desktop layout", async () => {
    await tab.setViewportSize({ width: 1280, height: 900 });
    await tab.waitForSelector('[data-testid="narrow-shell"]', { state: "detached" });
    await tab.setViewportSize({ width: 600, height: 900 });
    await tab.waitForSelector('[data-testid="narrow-shell"]');
    expect(errors).toEqual([]);
  });
});
