// The settings pages, the narrow shell's drawer and composer, and the assistant's local-only
// messages across a reload, in chromium against the devserver. Screenshots of what was
// checked go to TV_SHOTS (a temporary folder when unset).
import { mkdirSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  createUser,
  devserverPresent,
  seededContext,
  startStack,
  stopStack,
  storedAuth,
  type DevServer,
  type Running,
} from "./harness";

const LOUNGE = "2001";
const SHOTS = process.env.TV_SHOTS || mkdtempSync(path.join(tmpdir(), "tv-shots-"));
mkdirSync(SHOTS, { recursive: true });

const SECTIONS = [
  "profile-settings",
  "audio-settings",
  "devices-settings",
  "push-settings",
  "overlay-settings",
  "network-settings",
  "support-settings",
  "appearance-settings",
  "tovrin-settings",
];

describe.skipIf(!devserverPresent())("settings, narrow shell and local-only messages", () => {
  let browser: Browser;
  let site: Running;
  let dev: DevServer;
  let dead: string;
  let n = 0;

  beforeAll(async () => {
    ({ browser, page: site, dev, dead } = await startStack());
  });

  afterAll(() => stopStack({ browser, page: site, dev }));

  async function open(
    width: number,
    height: number,
    settings: Record<string, unknown> = {},
    lang = "ru",
  ): Promise<{ ctx: BrowserContext; tab: Page; errors: string[] }> {
    n++;
    const user = await createUser(dev, "e2e_set", n, {
      display_name: lang === "ru" ? `Тестер ${n}` : `Tester ${n}`,
      guild_id: LOUNGE,
    });
    const t = await user.signIn();
    const ctx = await seededContext(browser, {
      lang,
      settings: { servers: [dev.url, dead], ...settings },
      auth: storedAuth(t),
    });
    await ctx.addInitScript(() => localStorage.setItem("tv-seen-changelog-version", "999.0.0"));
    const tab = await ctx.newPage();
    const errors: string[] = [];
    tab.on("pageerror", (e) => errors.push(e.message));
    await tab.setViewportSize({ width, height });
    await tab.goto(site.url);
    await tab.waitForSelector('[data-testid="signed-in"], [data-testid="narrow-shell"]');
    await tab.waitForSelector("#tv-splash", { state: "detached" });
    return { ctx, tab, errors };
  }

  it("every settings page has its controls and no empty promise", async () => {
    const { ctx, tab, errors } = await open(1280, 800);
    await tab.getByTitle("Настройки", { exact: true }).first().click();
    const modal = tab.getByTestId("settings-modal");
    await modal.waitFor();
    const shown = await modal
      .locator("[data-settings-section]")
      .evaluateAll((els) => els.map((e) => e.getAttribute("data-settings-section")));
    expect(shown).toEqual(SECTIONS);
    for (const id of SECTIONS) {
      await modal.locator(`[data-settings-section="${id}"]`).click();
      const body = modal.locator(`[data-section-page="${id}"]`);
      await body.waitFor();
      const text = (await body.textContent()) ?? "";
      expect(text).not.toMatch(/следующем обновлении/);
      expect(await body.locator("input, select, textarea, button").count()).toBeGreaterThan(1);
      // Every control has a size: nothing is drawn as an empty box.
      const empty = await body.locator("label, button, select").evaluateAll((els) =>
        els
          .filter((e) => {
            const r = e.getBoundingClientRect();
            return (
              r.width > 0 &&
              r.height > 0 &&
              !(e.textContent ?? "").trim() &&
              !e.querySelector("svg, input, kbd")
            );
          })
          .map((e) => e.outerHTML.slice(0, 80)),
      );
      expect(empty).toEqual([]);
      await tab.screenshot({ path: path.join(SHOTS, `settings-${id}.png`) });
    }
    // Escape closes the settings and nothing else.
    await tab.keyboard.press("Escape");
    await modal.waitFor({ state: "detached" });
    expect(await tab.getByTestId("signed-in").count()).toBe(1);
    expect(errors).toEqual([]);
    await ctx.close();
  });

  it.each(["en", "ja", "he"])("in %s no settings page keeps a Russian word", async (lang) => {
    const { ctx, tab, errors } = await open(1280, 800, { aiMode: "local" }, lang);
    await tab.evaluate(() =>
      (
        window as unknown as { __tvChat: { getState(): { setShowSettings(on: boolean): void } } }
      ).__tvChat
        .getState()
        .setShowSettings(true),
    );
    const modal = tab.getByTestId("settings-modal");
    await modal.waitFor();
    for (const id of SECTIONS) {
      await modal.locator(`[data-settings-section="${id}"]`).click();
      const body = modal.locator(`[data-section-page="${id}"]`);
      await body.waitFor();
      // What the page itself wrote; user data (names, the version) carries no Cyrillic here.
      await expect
        .poll(() =>
          body.evaluate((el) => {
            // Language names are shown in their own language on purpose.
            const words: string[] = [];
            const walk = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
            for (let t = walk.nextNode(); t; t = walk.nextNode()) {
              if (t.parentElement?.closest("[data-i18n-skip]")) continue;
              words.push(...(t.textContent?.match(/[А-Яа-яЁё]+/g) ?? []));
            }
            return words.length ? words : null;
          }),
        )
        .toBeNull();
      if (lang === "en") await tab.screenshot({ path: path.join(SHOTS, `settings-en-${id}.png`) });
    }
    expect(errors).toEqual([]);
    await ctx.close();
  });

  it("the network page saves two servers and uses the ready one", async () => {
    const { ctx, tab, errors } = await open(1280, 800, { servers: [] });
    await tab.getByTitle("Настройки", { exact: true }).first().click();
    const modal = tab.getByTestId("settings-modal");
    await modal.locator('[data-settings-section="network-settings"]').click();
    await modal.getByLabel("Адреса серверов").fill(`${dead}\n${dev.url}`);
    await modal.getByRole("button", { name: "Сохранить" }).click();
    await expect
      .poll(() => modal.getByTestId("servers-note").textContent(), { timeout: 10_000 })
      .toBe(`Выбран сервер: ${dev.url}`);
    expect(await modal.getByTestId("api-base").textContent()).toBe(dev.url);
    const stored = await tab.evaluate(() => JSON.parse(localStorage.getItem("tovrin-settings")!));
    expect(stored.state.servers).toEqual([dead, dev.url]);
    expect(stored.state.apiBase).toBe(dev.url);
    expect(errors).toEqual([]);
    await ctx.close();
  });

  it("narrow shell: the channel drawer opens at the left edge, the composer sits at the bottom", async () => {
    const { ctx, tab, errors } = await open(420, 860);
    await tab.waitForSelector('[data-testid="narrow-shell"]');
    const drawer = tab.getByTestId("channel-drawer");
    if ((await drawer.count()) === 0) await tab.getByTitle("Серверы и каналы").click();
    await drawer.waitFor();
    const box = (await drawer.boundingBox())!;
    expect(box.x).toBe(0);
    expect(box.y).toBe(0);
    expect(box.height).toBe(860);
    await tab.screenshot({ path: path.join(SHOTS, "narrow-drawer.png") });
    await drawer.locator("[data-drawer-nav]").first().click();
    await drawer.waitFor({ state: "detached" });

    const composer = tab.getByTestId("composer");
    await composer.waitFor();
    const c = (await composer.boundingBox())!;
    const tabs = (await tab.locator(".tv-narrow-tabs").boundingBox())!;
    // Right above the bottom bar, not somewhere in the middle of the page.
    expect(tabs.y + tabs.height).toBe(860);
    expect(tabs.y - (c.y + c.height)).toBeGreaterThanOrEqual(0);
    expect(tabs.y - (c.y + c.height)).toBeLessThan(80);
    await tab.screenshot({ path: path.join(SHOTS, "narrow-chat.png") });
    expect(errors).toEqual([]);
    await ctx.close();
  });

  it("the assistant's local-only question and answer are there after a reload, not marked edited", async () => {
    await dev.call("POST", "/__test/ai", { mode: "ok", chunk_ms: 20, reset_usage: true });
    const { ctx, tab, errors } = await open(1280, 800);
    const composer = tab.getByTestId("composer");
    await composer.fill("!tovrin привет");
    await composer.press("Enter");
    const texts = tab.getByTestId("message-text");
    await expect
      .poll(async () => (await texts.allTextContents()).at(-1), { timeout: 20_000 })
      .toMatch(/^Привет! Я Tovrin.*приходит по частям\.$/);
    const before = await texts.allTextContents();
    expect(before.slice(-2)[0]).toBe("!tovrin привет");
    expect(await tab.locator(".tv-msg", { hasText: "(изменено)" }).count()).toBe(0);
    // Nothing of it went to the server as a message.
    const { requests } = await dev.call<{ requests: unknown[] }>(
      "GET",
      "/__test/requests?path=/api/v1/channels&method=POST",
    );
    expect(requests).toEqual([]);

    await tab.reload();
    await tab.waitForSelector('[data-testid="signed-in"]');
    await expect
      .poll(async () => (await tab.getByTestId("message-text").allTextContents()).slice(-2), {
        timeout: 15_000,
      })
      .toEqual(before.slice(-2));
    expect(await tab.locator(".tv-msg", { hasText: "(изменено)" }).count()).toBe(0);
    await tab.screenshot({ path: path.join(SHOTS, "assistant-after-reload.png") });
    expect(errors).toEqual([]);
    await ctx.close();
  });
});
