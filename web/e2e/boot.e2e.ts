// The built page's start in chromium: splash timing, the overlay window, the server race.
import type { Browser } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  deadUrl,
  launchBrowser,
  readyzStub,
  seededContext,
  serveDist,
  type Running,
} from "./harness";

let browser: Browser;
let page: Running;

beforeAll(async () => {
  browser = await launchBrowser();
  page = await serveDist();
});

afterAll(async () => {
  await browser?.close();
  await page?.stop();
});

// Notes when the splash gets its "out" class and when it leaves the document.
function watchSplash() {
  const w = window as unknown as { __e2eSplash: { out?: number; removed?: number } };
  w.__e2eSplash = {};
  new MutationObserver(() => {
    const el = document.getElementById("tv-splash");
    if (el?.classList.contains("out") && w.__e2eSplash.out === undefined)
      w.__e2eSplash.out = Date.now();
    if (!el && document.getElementById("root") && w.__e2eSplash.removed === undefined) {
      w.__e2eSplash.removed = Date.now();
    }
  }).observe(document, { subtree: true, childList: true, attributes: true });
}

describe("page start", () => {
  it("the splash stays at least 1300 ms, fades, and is removed 500 ms later", async () => {
    const ctx = await seededContext(browser, {});
    await ctx.addInitScript(watchSplash);
    const tab = await ctx.newPage();
    await tab.goto(page.url);
    await tab.waitForFunction(
      () => (window as unknown as { __e2eSplash: { removed?: number } }).__e2eSplash.removed,
    );
    const t = await tab.evaluate(() => ({
      start: window.__tvSplashAt!,
      ...(window as unknown as { __e2eSplash: { out: number; removed: number } }).__e2eSplash,
    }));
    expect(t.out - t.start).toBeGreaterThanOrEqual(1300);
    expect(t.out - t.start).toBeLessThan(3500);
    expect(t.removed - t.out).toBeGreaterThanOrEqual(480);
    expect(await tab.locator("#root main").count()).toBe(1);
    await ctx.close();
  });

  it('"#overlay" drops the splash at once and never probes', async () => {
    const a = await readyzStub({});
    const b = await readyzStub({});
    const ctx = await seededContext(browser, { settings: { servers: [a.url, b.url] } });
    const tab = await ctx.newPage();
    const requests: string[] = [];
    tab.on("request", (r) => requests.push(r.url()));
    await tab.goto(`${page.url}/#overlay`);
    await tab.waitForSelector("#root .tv-overlay-root", { state: "attached" });
    expect(await tab.locator("#tv-splash").count()).toBe(0);
    await tab.waitForTimeout(3500);
    expect(requests.filter((u) => u.includes("/readyz"))).toEqual([]);
    expect(a.hits + b.hits).toBe(0);
    expect(await tab.locator("#root main").count()).toBe(0);
    await ctx.close();
    await a.stop();
    await b.stop();
  });

  it.each([
    {
      name: "the fastest ready server wins",
      servers: [
        { ready: true, epoch: 1, delayMs: 600 },
        { ready: true, epoch: 1, delayMs: 0 },
        { ready: false, epoch: 1, delayMs: 0 },
      ],
      chosen: 1,
    },
    {
      name: "a slower server of a newer epoch wins over a faster stale one",
      servers: [
        { ready: true, epoch: 1, delayMs: 0 },
        { ready: true, epoch: 2, delayMs: 400 },
      ],
      chosen: 1,
    },
    {
      name: "a server that never answers does not hold the start past the race",
      servers: [
        { ready: true, epoch: 1, delayMs: 60_000 },
        { ready: true, epoch: 1, delayMs: 100 },
      ],
      chosen: 1,
    },
  ])("$name, within the 3 s race", async ({ servers, chosen }) => {
    const stubs = await Promise.all(servers.map((s) => readyzStub(s)));
    const dead = await deadUrl();
    const ctx = await seededContext(browser, {
      settings: { servers: [...stubs.map((s) => s.url), dead] },
    });
    const tab = await ctx.newPage();
    await tab.goto(page.url);
    await tab.waitForSelector("#root main");
    const renderedAfter = await tab.evaluate(() => Date.now() - window.__tvSplashAt!);
    expect(renderedAfter).toBeLessThan(3600);
    const stored = await tab.evaluate(() => JSON.parse(localStorage.getItem("tovrin-settings")!));
    expect(stored.state.apiBase).toBe(stubs[chosen]!.url);
    await ctx.close();
    await Promise.all(stubs.map((s) => s.stop()));
  });

  it.each([
    { lang: "en", text: "Sign in with your Tovrin account", dir: "ltr" },
    { lang: "ja", text: "Tovrin アカウントでログイン", dir: "ltr" },
    { lang: "he", text: "התחברות עם חשבון Tovrin", dir: "rtl" },
    { lang: "ru", text: "Войти через аккаунт Tovrin", dir: "ltr" },
  ])(
    "the stored language $lang loads its table and translates the page",
    async ({ lang, text, dir }) => {
      const ctx = await seededContext(browser, { lang });
      const tab = await ctx.newPage();
      await tab.goto(page.url);
      await tab.waitForSelector('[data-testid="signed-out"]');
      await expect
        .poll(() => tab.locator('[data-testid="signed-out"] p').first().textContent())
        .toBe(text);
      expect(
        await tab.evaluate(() => [document.documentElement.lang, document.documentElement.dir]),
      ).toEqual([lang, dir]);
      await ctx.close();
    },
  );
});
