// The settings pages in the real program, in English: the local model's check shows the
// host's own status text translated, and every page is drawn. With TV_SHOTS set, a
// screenshot of each page goes there (WebDriver screenshots are slow, so only on request).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { Desktop, Program, paths } from "./lib/harness.mjs";
import { startDevserver } from "./lib/devserver.mjs";

let desktop, program, site, shots;

const SECTIONS = [
  "profile-settings",
  "audio-settings",
  "devices-settings",
  "push-settings",
  "overlay-settings",
  "network-settings",
  "window-settings",
  "support-settings",
  "appearance-settings",
  "tovrin-settings",
];

before(async () => {
  site = await startDevserver();
  desktop = await Desktop.start();
  shots = process.env.TV_SHOTS;
  if (shots) mkdirSync(shots, { recursive: true });
  const tokens = await fetch(site.url + "/api/v1/auth/tovrin", {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ email: "demo", password: "demo-pass-1" }),
  }).then((r) => r.json());
  program = await Program.start(desktop, paths.program);
  await program.waitFor(`return document.readyState === "complete" && !!window.__WV_IPC__;`);
  await program.value(
    `const [url, t, dir] = args;
     localStorage.setItem("tovrin-settings", JSON.stringify({
       state: { servers: [url, "http://127.0.0.1:9"], aiMode: "local", tovrinAgentPath: dir },
       version: 0,
     }));
     localStorage.setItem("tovrin-auth", JSON.stringify({
       state: { accessToken: t.access_token, refreshToken: t.refresh_token, userId: t.user_id,
                username: t.username, tovrinToken: null },
       version: 0,
     }));
     localStorage.setItem("tv-lang", "en");
     localStorage.setItem("tv-seen-changelog-version", "999.0.0");
     setTimeout(() => location.reload(), 0);`,
    site.url,
    tokens,
    join(desktop.home, "no-agent-here"),
  );
  await program.waitFor(
    `return !!document.querySelector('[data-testid="signed-in"]') && !document.getElementById("tv-splash");`,
    { timeoutMs: 20000 },
  );
  await program.value(`window.__tvChat.getState().setShowSettings(true);`);
  await program.waitFor(`return !!document.querySelector('[data-testid="settings-modal"]');`);
});

after(async () => {
  await program?.close();
  await desktop?.close();
  await site?.stop();
});

const open = (id) =>
  program.value(
    `document.querySelector('[data-settings-section="' + args[0] + '"]').click();
     await new Promise((r) => setTimeout(r, 150));
     return !!document.querySelector('[data-section-page="' + args[0] + '"]');`,
    id,
  );

test("the desktop shows every page, the window page included, each drawn in English", async () => {
  const shown = await program.value(
    `return [...document.querySelectorAll("[data-settings-section]")].map((b) => b.dataset.settingsSection);`,
  );
  assert.deepEqual(shown, SECTIONS);
  for (const id of SECTIONS) {
    assert.equal(await open(id), true, id);
    const russian = await program.value(
      `const body = document.querySelector(".tv-settings-body");
       const words = [];
       const walk = document.createTreeWalker(body, NodeFilter.SHOW_TEXT);
       for (let t = walk.nextNode(); t; t = walk.nextNode())
         if (!t.parentElement.closest("[data-i18n-skip]")) words.push(...(t.textContent.match(/[А-Яа-яЁё]+/g) || []));
       return words;`,
    );
    // The demo account's own name is data, not a text of the page.
    assert.deepEqual(russian.filter((w) => w !== "Демо"), [], id);
    if (shots) writeFileSync(join(shots, `desktop-en-${id}.png`), await program.screenshot());
  }
});

test("the local model's check shows the host's status text in English", async () => {
  assert.equal(await open("tovrin-settings"), true);
  await program.value(
    `[...document.querySelectorAll(".tv-ai-local button")].find((b) => b.textContent === "Check").click();`,
  );
  const text = await program.waitFor(
    `const s = document.querySelector(".tv-ai-local-state"); return s && s.textContent;`,
    { timeoutMs: 15000 },
  );
  assert.match(text, /^Tovrin not found in “.*no-agent-here”\. Set the Tovrin folder \(ostrel\) in Settings → Tovrin\.$/);
  if (shots) writeFileSync(join(shots, "desktop-en-ai-check.png"), await program.screenshot());
});
