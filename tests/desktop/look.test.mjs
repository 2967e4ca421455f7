// What the real program's page looks like on a machine with no fonts of its own choosing:
// the page's own fonts load from the asset table, and every title bar control is drawn as
// a vector icon, not as a character that depends on the machine's fonts. With
// TV_SCREENSHOT_DIR set, the login screen and the main layout are saved there as PNG.
import { test, before, after, describe } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { Desktop, Program, freePort, paths } from "./lib/harness.mjs";
import { startDevserver } from "./lib/devserver.mjs";
import { runPy } from "./lib/pyservice.mjs";

let desktop, program, dev, tokens;

// Read from the X server: what the window really shows.
async function screenshot(name) {
  const dir = process.env.TV_SCREENSHOT_DIR;
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  await runPy(desktop, "xshot.py", [join(dir, `${name}.png`)]);
}

// The splash is gone and two frames have been drawn since.
const settled = () =>
  program.waitFor(
    `if (document.getElementById("tv-splash")) return false;
     await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
     await new Promise((r) => setTimeout(r, 300));
     return true;`,
    { timeoutMs: 10000 },
  );

// The page's fonts as the page sees them once the fonts it asked for have settled.
const fontState = `
  await document.fonts.ready;
  const loaded = [...document.fonts]
    .filter((f) => f.status === "loaded")
    .map((f) => f.family.replace(/"/g, "") + " " + f.weight);
  const inter700 = await document.fonts.load("700 22px Inter", "Tovrin Vyre");
  return {
    body: getComputedStyle(document.body).fontFamily,
    check: document.fonts.check("700 22px Inter"),
    inter700: inter700.length,
    loaded: [...new Set(loaded)].sort(),
  };`;

describe("the page's look in the real program", () => {
  before(async () => {
    dev = await startDevserver();
    const { demo_password } = await (await fetch(`${dev.url}/__test/state`)).json();
    tokens = await (
      await fetch(`${dev.url}/api/v1/auth/tovrin`, {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify({ email: "demo", password: demo_password }),
      })
    ).json();
    desktop = await Desktop.start();
    program = await Program.start(desktop, paths.program);
    await program.waitFor(`return !!window.__WV_IPC__ && document.readyState === "complete";`);
    // Nothing listens on the second server: with two the page probes and picks the service.
    const dead = `http://127.0.0.1:${await freePort()}`;
    await program.value(
      `localStorage.setItem("tv-lang", "ru");
       localStorage.setItem("tv-seen-changelog-version", "1.0.0");
       localStorage.setItem("tovrin-settings", JSON.stringify({ state: { servers: [args[0], args[1]] }, version: 0 }));
       window.__before = true;
       setTimeout(() => location.reload(), 0);`,
      dev.url,
      dead,
    );
    await program.waitFor(
      `return !window.__before && !!document.querySelector('[data-testid="signed-out"]') && !document.getElementById("tv-splash");`,
      { timeoutMs: 20000 },
    );
  });

  after(async () => {
    await program?.close();
    await desktop?.close();
    await dev?.stop();
  });

  test("the login screen is set in the page's own Inter, bold 22 px included", async () => {
    const s = await program.value(fontState);
    assert.match(s.body, /^"?Inter"?(,|$)/);
    assert.equal(s.check, true);
    // check() is also true when no face needs loading; the face itself must have loaded.
    assert.ok(s.inter700 > 0, JSON.stringify(s));
    for (const face of ["Inter 400", "Inter 700"]) assert.ok(s.loaded.includes(face), JSON.stringify(s));
    await settled();
    await screenshot("login");
  });

  test("signed in, every title bar button holds a vector icon and no glyph", async () => {
    await program.value(
      `localStorage.setItem("tovrin-auth", JSON.stringify({ state: { accessToken: args[0].access_token, refreshToken: args[0].refresh_token, userId: args[0].user_id, username: args[0].username, tovrinToken: null }, version: 0 }));
       window.__before = true;
       setTimeout(() => location.reload(), 0);`,
      tokens,
    );
    await program.waitFor(
      `return !window.__before && !!window.__tvChat && !!document.querySelector('[data-testid="title-bar"]');`,
      { timeoutMs: 20000 },
    );
    // A text channel shows the whole toolbar, threads included.
    const channel = await program.waitFor(
      `const s = window.__tvChat.getState();
       const g = s.guilds[0];
       if (!g) return false;
       if (s.selectedGuildId !== g.id || s.view !== "guild") await s.selectGuild(g.id);
       const c = window.__tvChat.getState().channels.find((c) => !c.type || c.type === "text");
       if (!c) return false;
       await window.__tvSelect(g.id, c.id);
       return c.id;`,
      { timeoutMs: 20000 },
    );
    await program.waitFor(`return !!document.querySelector('[data-testid="title-bar"] button[title="Треды канала"]');`);
    const buttons = await program.value(
      `return [...document.querySelectorAll('[data-testid="title-bar"] button')].map((b) => {
         const svg = b.querySelector("svg");
         const box = svg ? svg.getBoundingClientRect() : null;
         return {
           title: b.title || b.textContent.trim(),
           svg: !!svg && box.width > 0 && box.height > 0 && svg.querySelectorAll("path, circle, rect, line, polyline").length > 0,
           text: b.textContent.trim(),
         };
       });`,
    );
    const titles = buttons.map((b) => b.title);
    for (const t of ["Поиск сообщений", "Треды канала", "Закреплённые", "Участники", "Настройки", "Свернуть", "Развернуть", "Закрыть"])
      assert.ok(titles.includes(t), `no button ${t} in ${JSON.stringify(titles)}`);
    for (const b of buttons) {
      assert.equal(b.svg, true, `${b.title}: no drawn SVG`);
      // Words are fine (the search pill's label); symbols, emoji and private glyphs are not.
      assert.doesNotMatch(b.text, /[^\p{L}\p{N}\s.,+]/u, `${b.title}: glyph in ${JSON.stringify(b.text)}`);
    }

    // A message with emoji and Japanese from the friend, for the picture of the layout.
    const r = await fetch(`${dev.url}/__test/gateway/message`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ from: "friend", channel_id: channel, content: "Привет 👋🎮🔥 こんにちは、日本語のテキスト" }),
    });
    assert.equal(r.status, 200, await r.text());
    await program.waitFor(`return document.body.textContent.includes("こんにちは");`, { timeoutMs: 10000 });
    const s = await program.value(fontState);
    assert.match(s.body, /^"?Inter"?(,|$)/);
    assert.equal(s.check, true);
    await settled();
    await screenshot("main-layout");
  });

  test("in Japanese the layout keeps the page's fonts", async () => {
    await program.value(
      `localStorage.setItem("tv-lang", "ja");
       window.__before = true;
       setTimeout(() => location.reload(), 0);`,
    );
    await program.waitFor(
      `return !window.__before && document.documentElement.lang === "ja" && !!document.querySelector('[data-testid="title-bar"]');`,
      { timeoutMs: 20000 },
    );
    const s = await program.value(fontState);
    assert.match(s.body, /^"?Inter"?(,|$)/);
    assert.equal(s.check, true);
    await settled();
    await screenshot("main-layout-ja");
  });

  test("the home board's cards carry vector icons", async () => {
    await program.value(
      `localStorage.setItem("tv-lang", "ru");
       window.__before = true;
       setTimeout(() => location.reload(), 0);`,
    );
    await program.waitFor(`return !window.__before && !!document.querySelector('[data-testid="title-bar"]');`, {
      timeoutMs: 20000,
    });
    await program.value(`document.querySelector('button[title="Главная: кто в эфире, что нового, упоминания"]').click();`);
    await program.waitFor(`return document.querySelectorAll(".tv-home-head").length >= 5;`);
    const heads = await program.value(
      `return [...document.querySelectorAll(".tv-home-head")].map((h) => ({
         title: h.querySelector("h3").textContent,
         svg: !!h.querySelector(".tv-home-icon svg"),
       }));`,
    );
    for (const h of heads) assert.equal(h.svg, true, `${h.title}: no icon`);
    await settled();
    await screenshot("home");
  });
});
