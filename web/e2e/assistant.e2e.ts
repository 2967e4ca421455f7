// "!tovrin" in a channel against the devserver's streamed assistant: the placeholder, the
// streamed answer, and the final text, all as local-only messages.
import { mkdtempSync, renameSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import type { Browser, Page } from "playwright-core";
import { build, loadConfigFromFile } from "vite";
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
} from "./harness";

const webRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const FIXTURE = "e2e/fixtures/assistantChat.html";
const THINKING = "⏳ Tovrin думает…";
const UPSTREAM_ERROR = "⚠️ Tovrin AI: ИИ-сервис не ответил, попробуйте ещё раз.";
const OFF = "🛠 Tovrin выключен на этом устройстве (Настройки → Tovrin).";

const canned = (q: string) =>
  `Привет! Я Tovrin — тестовый ИИ-помощник. Ваш вопрос: «${q}». Этот ответ заготовлен заранее и приходит по частям.`;

// The test page is built on its own, with the page's build settings but only its own
// entry, never into the program's page.
async function buildFixture(outDir: string): Promise<void> {
  const loaded = await loadConfigFromFile(
    { command: "build", mode: "production" },
    path.join(webRoot, "vite.config.ts"),
  );
  if (!loaded) throw new Error("no vite.config.ts");
  const { config } = loaded;
  await build({
    ...config,
    configFile: false,
    logLevel: "warn",
    build: {
      ...config.build,
      outDir,
      emptyOutDir: true,
      rollupOptions: {
        ...config.build?.rollupOptions,
        input: { assistantChat: path.join(webRoot, FIXTURE) },
      },
    },
  });
  // Served as the site's only page (its asset paths are absolute).
  renameSync(path.join(outDir, FIXTURE), path.join(outDir, "index.html"));
}

describe.skipIf(!devserverPresent())("chat ask branch against the devserver", () => {
  let browser: Browser;
  let site: Running;
  let dev: DevServer;
  let out: string;
  let n = 0;

  beforeAll(async () => {
    out = mkdtempSync(path.join(tmpdir(), "tv-assistant-page-"));
    await buildFixture(out);
    ({ browser, page: site, dev } = await startStack(out));
  });

  afterAll(async () => {
    await stopStack({ browser, page: site, dev });
    if (out) rmSync(out, { recursive: true, force: true });
  });

  beforeEach(async () => {
    await dev.call("POST", "/__test/ai", { mode: "ok", chunk_ms: 60, reset_usage: true });
    await dev.call("POST", "/__test/requests/clear");
  });

  async function openChannel(extra: Record<string, string> = {}): Promise<Page> {
    n++;
    const t = await (await createUser(dev, "e2e_ai", n)).signIn();
    const ctx = await seededContext(browser, {
      auth: storedAuth(t),
    });
    if (Object.keys(extra).length > 0) {
      await ctx.addInitScript((items: Record<string, string>) => {
        for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v);
      }, extra);
    }
    const tab = await ctx.newPage();
    await tab.goto(`${site.url}/?api=${encodeURIComponent(dev.url)}`);
    await tab.getByTestId("composer").waitFor();
    // Every text the assistant's message shows, in order, as the page draws it.
    await tab.evaluate(() => {
      const seen: string[] = [];
      (window as unknown as { __answerTexts: string[] }).__answerTexts = seen;
      const list = document.querySelector('[data-testid="messages"]')!;
      const record = () => {
        const el = list.querySelector('[data-author="tovrin"]');
        const text = el?.textContent ?? null;
        if (text !== null && seen[seen.length - 1] !== text) seen.push(text);
      };
      new MutationObserver(record).observe(list, {
        childList: true,
        subtree: true,
        characterData: true,
      });
    });
    return tab;
  }

  async function ask(tab: Page, text: string): Promise<void> {
    await tab.getByTestId("composer").fill(text);
    await tab.getByTestId("composer").press("Enter");
  }

  const answerTexts = (tab: Page) =>
    tab.evaluate(() => (window as unknown as { __answerTexts: string[] }).__answerTexts);
  const answer = (tab: Page) => tab.locator('[data-author="tovrin"]');

  it("shows the thinking placeholder, streams the answer and ends with the final text", async () => {
    const tab = await openChannel();
    await ask(tab, "!tovrin привет");
    const question = tab.locator("li").first();
    await expect.poll(() => question.textContent()).toBe("!tovrin привет");
    expect(await question.getAttribute("data-origin")).toMatch(/^local:/);
    const final = canned("привет");
    await expect.poll(() => answer(tab).textContent(), { timeout: 20_000 }).toBe(final);
    expect(await answer(tab).getAttribute("data-origin")).toMatch(/^local:/);

    const texts = await answerTexts(tab);
    expect(texts[0]).toBe(THINKING);
    expect(texts.at(-1)).toBe(final);
    const streaming = texts.slice(1, -1);
    expect(streaming.length).toBeGreaterThan(1);
    for (const t of streaming) {
      expect(t.endsWith(" ▍")).toBe(true);
      expect(final.startsWith(t.slice(0, -2))).toBe(true);
    }
    // Each streamed text is longer than the one before it.
    for (let i = 1; i < streaming.length; i++) {
      expect(streaming[i]!.length).toBeGreaterThan(streaming[i - 1]!.length);
    }
    // The answer stays final: no edit lands after it.
    await tab.waitForTimeout(500);
    expect((await answerTexts(tab)).at(-1)).toBe(final);

    const { requests } = await dev.call<{
      requests: { method: string; path: string; authorized: boolean }[];
    }>("GET", "/__test/requests?path=/api/v1/ai/chat&method=POST");
    expect(requests.map((r) => r.authorized)).toEqual([true]);
    await tab.context().close();
  });

  it("an error in the middle of the stream keeps the text so far and says what failed", async () => {
    await dev.call("POST", "/__test/ai", { mode: "error_mid_stream", chunk_ms: 20 });
    const tab = await openChannel();
    await ask(tab, "!tovrin вопрос");
    await expect.poll(() => answer(tab).textContent(), { timeout: 20_000 }).toMatch(/⚠️/);
    const text = (await answer(tab).textContent())!;
    const [partial, failure] = text.split("\n\n");
    expect(failure).toBe(UPSTREAM_ERROR);
    expect(canned("вопрос").startsWith(partial!)).toBe(true);
    expect(partial!.length).toBeGreaterThan(0);
    await tab.context().close();
  });

  it("switched off on this device: the question and the switched-off answer, nothing asked", async () => {
    const tab = await openChannel({ "tv-tovrin-ask": "0" });
    await ask(tab, "!tovrin привет");
    await expect.poll(() => answer(tab).textContent()).toBe(OFF);
    expect(await answerTexts(tab)).toEqual([OFF]);
    const { requests } = await dev.call<{ requests: unknown[] }>(
      "GET",
      "/__test/requests?path=/api/v1/ai/chat",
    );
    expect(requests).toEqual([]);
    await tab.context().close();
  });
});
