// What the page says about the session, the link and voice is true: an own sign-out is no
// revocation, a stopped service is not "online", and a voice join is seen by the others.
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  createUser,
  devserverPresent,
  seededContext,
  startDevserver,
  startStack,
  stopStack,
  storedAuth,
  type DevServer,
  type Running,
  type Tokens,
} from "./harness";

const LOUNGE = "2001";
const NOTICE =
  "Сессия Tovrin завершена (вход выполнен в другом приложении или токен отозван). Войдите снова.";
const SHOTS = process.env.TV_SHOTS_DIR;

describe.skipIf(!devserverPresent())("true states against the devserver", () => {
  let browser: Browser;
  let page: Running;
  let dev: DevServer;
  let dead: string;
  let n = 0;

  beforeAll(async () => {
    ({ browser, page, dev, dead } = await startStack());
  });

  afterAll(() => stopStack({ browser, page, dev }));

  async function newUser(server = dev) {
    n++;
    const { signIn } = await createUser(server, "e2e_states", n, {
      display_name: `Игрок ${n}`,
      guild_id: LOUNGE,
    });
    return { tokens: await signIn(), signIn, name: `Игрок ${n}` };
  }

  async function open(
    tokens: Tokens,
    opts: { server?: DevServer; lang?: string } = {},
  ): Promise<{ ctx: BrowserContext; tab: Page }> {
    const ctx = await seededContext(browser, {
      lang: opts.lang,
      // Two candidates (the devserver and a dead port), so the start probes and picks the devserver.
      settings: { servers: [(opts.server ?? dev).url, dead] },
      auth: storedAuth(tokens),
    });
    await ctx.addInitScript(() => localStorage.setItem("tv-seen-changelog-version", "999.0.0"));
    const tab = await ctx.newPage();
    await tab.setViewportSize({ width: 1280, height: 800 });
    await tab.goto(page.url);
    await tab.waitForSelector('[data-testid="signed-in"]');
    return { ctx, tab };
  }

  // Screenshots for a look by eye, once the splash has gone.
  async function shot(tab: Page, path: string) {
    if (!SHOTS) return;
    await tab.waitForSelector("#tv-splash", { state: "detached" });
    await tab.screenshot({ path: `${SHOTS}/${path}` });
  }

  const text = (tab: Page, testId: string) =>
    tab.locator(`[data-testid="${testId}"]`).first().textContent();

  const waitOnline = (tab: Page) =>
    tab.waitForSelector('.tv-user-panel[data-gateway="online"]', { timeout: 15_000 });

  describe("sign-out", () => {
    it("signing out here shows no revocation notice, though the server ends the session", async () => {
      const { tokens } = await newUser();
      const { ctx, tab } = await open(tokens);
      await waitOnline(tab);
      await tab.getByTitle("Выйти", { exact: true }).click();
      await tab.getByRole("button", { name: "Выйти", exact: true }).last().click();
      await tab.waitForSelector('[data-testid="signed-out"]');
      // The server's fault for the ended session would arrive within this time.
      await tab.waitForTimeout(800);
      expect(await tab.locator('[data-testid="login-notice"]').count()).toBe(0);
      // The server did end it: the refresh token buys nothing any more.
      await expect(
        dev.call("POST", "/api/v1/auth/refresh", { refresh_token: tokens.refresh_token }),
      ).rejects.toThrow(/401/);
      await ctx.close();
    });

    it("signing out everywhere from another device shows the notice here", async () => {
      const { tokens, signIn } = await newUser();
      const { ctx, tab } = await open(tokens);
      await waitOnline(tab);
      const other = await signIn();
      await dev.call("POST", "/api/v1/auth/logout-all", undefined, other.access_token);
      await tab.waitForSelector('[data-testid="signed-out"]');
      await expect.poll(() => text(tab, "login-notice")).toBe(NOTICE);
      await ctx.close();
    });
  });

  describe("the link's state", () => {
    it("with the service stopped the user panel does not say online", async () => {
      const own = await startDevserver();
      let stopped = false;
      try {
        const { tokens } = await newUser(own);
        const { ctx, tab } = await open(tokens, { server: own });
        await waitOnline(tab);
        expect(await text(tab, "user-status")).toBe("В сети");
        await own.stop();
        stopped = true;
        await expect
          .poll(() => text(tab, "connection-status"), { timeout: 15_000 })
          .not.toBe("онлайн");
        await expect.poll(() => text(tab, "user-status")).not.toBe("В сети");
        expect(await text(tab, "user-status")).toMatch(/^(Нет связи…|Не в сети)$/);
        await shot(tab, "offline-panel.png");
        await ctx.close();
      } finally {
        if (!stopped) await own.stop();
      }
    });

    it("an unreachable service from the start: the sidebar says so, not that there are no servers", async () => {
      const own = await startDevserver();
      const { tokens } = await newUser(own);
      await own.stop();
      const { ctx, tab } = await open(tokens, { server: own });
      await expect
        .poll(() => text(tab, "sidebar-empty"), { timeout: 15_000 })
        .toContain("Сервис Tovrin Vyre недоступен");
      expect(await text(tab, "sidebar-empty")).not.toContain("ни в одном сервере");
      expect(await text(tab, "user-status")).not.toBe("В сети");
      await shot(tab, "offline-start.png");
      await ctx.close();
    });
  });

  describe("voice", () => {
    const voiceRow = (tab: Page) =>
      tab.locator(".tv-channel-voice .tv-channel-main", { hasText: "Голосовой" });
    const roomMembers = (tab: Page) =>
      tab
        .locator(".tv-voice-members")
        .first()
        .textContent({ timeout: 1000 })
        .catch(() => "");

    it("B sees A in the voice channel and in the home view's live list, and not after A leaves", async () => {
      const a = await newUser();
      const b = await newUser();
      const A = await open(a.tokens);
      const B = await open(b.tokens);
      await Promise.all([waitOnline(A.tab), waitOnline(B.tab)]);

      await voiceRow(A.tab).click();
      await A.tab.waitForSelector('[data-testid="voice-dock"]');
      await expect.poll(() => roomMembers(B.tab)).toContain(a.name);

      // The home view's live list shows A too.
      await B.tab.getByTitle("Главная: кто в эфире, что нового, упоминания").click();
      await expect.poll(() => text(B.tab, "home-live")).toContain(a.name);

      // The voice panel makes no claim of working sound, and the missing microphone shows.
      expect(await text(A.tab, "voice-dock")).not.toContain("подключён");
      expect(await text(A.tab, "voice-no-audio")).toBe("Звук в этой сборке не передаётся");
      expect(await A.tab.locator('[data-testid="voice-error"]').count()).toBe(1);
      await shot(A.tab, "voice-panel.png");

      await A.tab.getByTitle("Отключиться", { exact: true }).first().click();
      await expect
        .poll(() => text(B.tab, "home-live"))
        .toContain("Сейчас никого нет в голосовых каналах.");
      await B.tab.getByTitle("Tovrin Lounge").click();
      await expect.poll(() => roomMembers(B.tab)).not.toContain(a.name);
      await A.ctx.close();
      await B.ctx.close();
    });

    it.each<[string, string]>([
      ["ru", "Звук в этой сборке не передаётся"],
      ["en", "Sound is not carried in this build"],
      ["ja", "このビルドでは音声は送受信されません"],
      ["he", "בגרסה זו הקול אינו מועבר"],
    ])("the voice panel in %s says that sound is not carried", async (lang, want) => {
      const { tokens } = await newUser();
      const { ctx, tab } = await open(tokens, { lang });
      await waitOnline(tab);
      await expect.poll(() => tab.locator(".tv-channel-voice .tv-channel-main").count()).toBe(1);
      await tab.locator(".tv-channel-voice .tv-channel-main").click();
      await expect.poll(() => text(tab, "voice-no-audio")).toBe(want);
      await shot(tab, `voice-panel-${lang}.png`);
      await ctx.close();
    });
  });
});
