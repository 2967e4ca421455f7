// The signed-in interface against the devserver: the desktop layout, the title following
// the selection, the home board with failing and working endpoints, and desktop
// notifications for messages from another account.
import type { Browser, BrowserContext, Page } from "playwright-core";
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

const LOUNGE = "2001";
const GAMES_CHANNEL = "3003";

interface Probe {
  notes: { title: string; body?: string; tag?: string }[];
  rejections: string[];
  focused: boolean;
}

declare global {
  interface Window {
    __e2e: Probe;
  }
}

// Runs before the page: records notifications instead of showing them, lets the test say
// whether the window has focus, and collects unhandled rejections.
function probe(): void {
  const state: Probe = { notes: [], rejections: [], focused: true };
  // The release notes of a first start are another test's matter.
  localStorage.setItem("tv-seen-changelog-version", "999.0.0");
  window.__e2e = state;
  class RecordingNotification {
    static permission = "granted";
    static requestPermission = async () => "granted";
    onclick: (() => void) | null = null;
    constructor(title: string, options: NotificationOptions = {}) {
      state.notes.push({ title, body: options.body, tag: options.tag });
    }
    close() {}
  }
  Object.defineProperty(window, "Notification", {
    value: RecordingNotification,
    configurable: true,
  });
  document.hasFocus = () => state.focused;
  window.addEventListener("unhandledrejection", (e) => state.rejections.push(String(e.reason)));
}

describe.skipIf(!devserverPresent())("the main layout against the devserver", () => {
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

  async function newUser() {
    n++;
    const user = await createUser(dev, "e2e_layout", n, {
      display_name: `Тестер ${n}`,
      guild_id: LOUNGE,
    });
    return { username: user.username, tokens: await user.signIn() };
  }

  async function open(
    tokens: Tokens,
  ): Promise<{ ctx: BrowserContext; tab: Page; errors: string[] }> {
    const ctx = await seededContext(browser, {
      settings: { servers: [dev.url, dead] },
      auth: storedAuth(tokens),
    });
    await ctx.addInitScript(probe);
    const tab = await ctx.newPage();
    const errors: string[] = [];
    tab.on("pageerror", (e) => errors.push(e.message));
    await tab.setViewportSize({ width: 1280, height: 800 });
    await tab.goto(page.url);
    await tab.waitForSelector('[data-testid="signed-in"]');
    return { ctx, tab, errors };
  }

  const text = (tab: Page, testId: string) =>
    tab.locator(`[data-testid="${testId}"]`).first().textContent();

  async function waitOnline(tab: Page, userId: string) {
    await expect.poll(() => text(tab, "connection-status"), { timeout: 15_000 }).toBe("онлайн");
    for (let i = 0; i < 100; i++) {
      const { connections } = await dev.call<{
        connections: { user_id: string; identified: boolean }[];
      }>("GET", "/__test/gateway/connections");
      if (connections.some((c) => c.user_id === userId && c.identified)) return;
      await new Promise((r) => setTimeout(r, 100));
    }
    throw new Error("the page's gateway never signed on");
  }

  it("shows the desktop layout: title bar, guild rail, channels and the connection indicator", async () => {
    const { tokens } = await newUser();
    const { ctx, tab, errors } = await open(tokens);
    await waitOnline(tab, tokens.user_id);
    const bar = tab.locator('[data-testid="title-bar"]');
    expect(await bar.getAttribute("data-wv-drag-region")).not.toBeNull();
    expect(await bar.getAttribute("class")).toContain("titlebar-drag");
    for (const title of [
      "Свернуть",
      "Мини-режим (маленькое окно поверх всех)",
      "Развернуть",
      "Закрыть",
    ]) {
      expect(await tab.getByTitle(title, { exact: true }).count()).toBeGreaterThan(0);
    }
    expect(await text(tab, "title-bar-title")).toBe("# общий");
    expect(await tab.getByTitle("Tovrin Lounge").count()).toBe(1);
    expect(await text(tab, "channel-list")).toContain("игры");
    expect(await text(tab, "connection-indicator")).toContain("· Tovrin Lounge");
    await expect.poll(() => text(tab, "connection-figure")).toMatch(/^Сервер · \d+ ms$/);
    expect(await text(tab, "user-name")).toBe(`Тестер ${n}`);
    expect(await text(tab, "member-list")).toContain("Друг");
    // The program's own sounds travel with the page.
    const sound = await tab.evaluate(async () => {
      const res = await fetch("/sounds/message.mp3");
      return { ok: res.ok, size: (await res.arrayBuffer()).byteLength };
    });
    expect(sound.ok).toBe(true);
    expect(sound.size).toBeGreaterThan(500);
    expect(errors).toEqual([]);
    await ctx.close();
  });

  it("the title follows the selection", async () => {
    const { tokens } = await newUser();
    const { ctx, tab, errors } = await open(tokens);
    await expect.poll(() => text(tab, "title-bar-title")).toBe("# общий");
    await tab.locator('[data-testid="channel-button"]', { hasText: "игры" }).click();
    await expect.poll(() => text(tab, "title-bar-title")).toBe("# игры");
    await tab.getByTitle("Главная: кто в эфире, что нового, упоминания").click();
    await expect.poll(() => text(tab, "title-bar-title")).toBe("Главная");
    await tab.getByTitle("Личные сообщения").click();
    await expect.poll(() => text(tab, "title-bar-title")).toBe("Личные сообщения");
    expect(await tab.locator('[data-testid="friends-view"]').count()).toBe(1);
    await tab.getByTitle("Tovrin Lounge").click();
    await expect.poll(() => text(tab, "title-bar-title")).toBe("# игры");
    // A message sent from the composer comes back from the server.
    await tab.locator('[data-testid="composer"]').fill("всем привет из теста");
    await tab.keyboard.press("Enter");
    await expect
      .poll(() => tab.locator('[data-testid="message-text"]').last().textContent())
      .toBe("всем привет из теста");
    expect(errors).toEqual([]);
    await ctx.close();
  });

  it("the home board shows its empty texts when its endpoints fail, with no unhandled rejection", async () => {
    const { tokens } = await newUser();
    for (const path of [
      "/api/v1/guilds/discover",
      "/api/v1/link/steam/games",
      "/api/v1/pro-market/items",
      "/api/v1/friends",
    ]) {
      await dev.call("POST", "/__test/fail", { path, status: 500, detail: "down" });
    }
    const { ctx, tab, errors } = await open(tokens);
    await tab.getByTitle("Главная: кто в эфире, что нового, упоминания").click();
    await tab.waitForSelector('[data-testid="home-view"]');
    await expect
      .poll(() => text(tab, "home-recommended"))
      .toContain("Пока нечего посоветовать — вы уже везде!");
    expect(await text(tab, "home-recommended")).toContain("из «Обзора»");
    expect(await text(tab, "home-market")).toContain(
      "Украшения профиля, обводки и наборы от авторов — за токены.",
    );
    expect(await text(tab, "home-live")).toContain("Сейчас никого нет в голосовых каналах.");
    expect(await text(tab, "home-mentions")).toContain("Всё прочитано.");
    expect(await text(tab, "home-friends")).toContain("Все друзья сейчас не в сети.");
    expect(await text(tab, "home-greeting")).toMatch(new RegExp(`, Тестер ${n} 👋$`));
    expect(await tab.evaluate(() => window.__e2e.rejections)).toEqual([]);
    expect(errors).toEqual([]);
    await ctx.close();
  });

  it("the home board shows the endpoints' data", async () => {
    const { tokens } = await newUser();
    const { ctx, tab, errors } = await open(tokens);
    await tab.getByTitle("Главная: кто в эфире, что нового, упоминания").click();
    await expect.poll(() => text(tab, "home-recommended")).toContain("Вступить");
    await expect.poll(() => tab.locator('[data-testid="home-market"] li').count()).toBe(3);
    expect(await text(tab, "home-news")).toContain("v1.0.3");
    expect(await tab.evaluate(() => window.__e2e.rejections)).toEqual([]);
    expect(errors).toEqual([]);
    await ctx.close();
  });

  it("a message from another account raises a notification under the rules", async () => {
    const { tokens, username } = await newUser();
    const { ctx, tab, errors } = await open(tokens);
    await waitOnline(tab, tokens.user_id);
    const notes = () => tab.evaluate(() => window.__e2e.notes);
    const setFocused = (focused: boolean) =>
      tab.evaluate((f) => {
        window.__e2e.focused = f;
      }, focused);
    const say = (body: Record<string, unknown>) =>
      dev.call("POST", "/__test/gateway/message", { from: "friend", ...body });

    // In the background: a DM pops up with the author's name.
    await setFocused(false);
    await say({ to: tokens.user_id, content: "привет, это Друг" });
    await expect
      .poll(notes)
      .toEqual([expect.objectContaining({ title: "Друг", body: "привет, это Друг" })]);

    // A guild channel: the guild and the channel follow the name.
    await say({ channel_id: GAMES_CHANNEL, content: "кто в пати?" });
    await expect
      .poll(async () => (await notes()).at(-1))
      .toEqual(
        expect.objectContaining({ title: "Друг · Tovrin Lounge #игры", body: "кто в пати?" }),
      );

    // The channel at "Ничего": plain messages stay quiet, a direct mention still comes.
    await tab
      .locator('[data-testid="channel-button"]', { hasText: "игры" })
      .click({ button: "right" });
    await tab.getByRole("menuitemradio", { name: "Ничего" }).click();
    await tab.locator('[data-testid="channel-button"]', { hasText: "общий" }).click();
    await say({ channel_id: GAMES_CHANNEL, content: "тишина" });
    await tab.waitForTimeout(800);
    expect(await notes()).toHaveLength(2);
    await say({ channel_id: GAMES_CHANNEL, content: `@${username} глянь` });
    await expect
      .poll(async () => (await notes()).at(-1)?.title)
      .toBe("Друг упомянул(а) вас · Tovrin Lounge #игры");

    // Focused with the DM on screen: nothing.
    await setFocused(true);
    await tab.getByTitle("Личные сообщения").click();
    await tab.locator('[data-testid="dm-button"]').first().click();
    await expect.poll(() => text(tab, "title-bar-title")).toBe("Друг");
    const before = (await notes()).length;
    await say({ to: tokens.user_id, content: "ты здесь?" });
    await expect
      .poll(() => tab.locator('[data-testid="message-text"]').last().textContent())
      .toBe("ты здесь?");
    await tab.waitForTimeout(300);
    expect(await notes()).toHaveLength(before);
    expect(errors).toEqual([]);
    await ctx.close();
  });
});
