// Browser sign-in from the login screen in the real program, completed at the stand-in
// service's account pages by a stand-in browser.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, symlinkSync, readFileSync, writeFileSync } from "node:fs";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { Desktop, Program, paths } from "./lib/harness.mjs";
import { startDevserver } from "./lib/devserver.mjs";

const here = dirname(fileURLToPath(import.meta.url));
let desktop, program, site, browserLog, modeFile;

const clickButton = (text) =>
  program.value(
    `const b = [...document.querySelectorAll("button")].find((x) => x.textContent.trim() === args[0]);
     if (!b) throw new Error("no button " + args[0]);
     b.click();`,
    text,
  );

before(async () => {
  site = await startDevserver();
  desktop = await Desktop.start();
  const bin = join(desktop.home, "bin");
  mkdirSync(bin);
  symlinkSync(join(here, "lib", "fake-browser.mjs"), join(bin, "xdg-open"));
  browserLog = join(desktop.home, "browser.log");
  modeFile = join(desktop.home, "browser.mode");
  program = await Program.start(desktop, paths.program, {
    env: { PATH: `${bin}:${process.env.PATH}`, FAKE_BROWSER_LOG: browserLog, FAKE_BROWSER_MODE_FILE: modeFile, FAKE_BROWSER_SITE: site.url },
  });
  await program.waitFor(`return document.readyState === "complete" && !!window.__WV_IPC__;`);
  // The page talks to this test's service, in its own language.
  await program.value(
    `const raw = JSON.parse(localStorage.getItem("tovrin-settings") || '{"state":{},"version":0}');
     // A stored loopback base is reset on restore; a list of two is probed and the ready one kept.
     raw.state.servers = [args[0], "http://127.0.0.1:9"];
     localStorage.setItem("tovrin-settings", JSON.stringify(raw));
     localStorage.setItem("tv-lang", "ru"); // the texts below are the page's own
     setTimeout(() => location.reload(), 0);`,
    site.url,
  );
  await program.waitFor(
    `return JSON.parse(localStorage.getItem("tovrin-settings")).state.apiBase === ${JSON.stringify(site.url)} &&
       !!document.querySelector('[data-testid="signed-out"]') && !document.getElementById("tv-splash");`,
    { timeoutMs: 15000 },
  );
});

after(async () => {
  await program?.close();
  await desktop?.close();
  await site?.stop();
});

test("\"Отмена\" while the browser is open returns to the buttons without an error", async () => {
  writeFileSync(modeFile, "idle");
  await clickButton("Google");
  await program.waitFor(`return !!document.querySelector('[data-testid="login-waiting"]');`);
  await clickButton("Отмена");
  await program.waitFor(`return !document.querySelector('[data-testid="login-waiting"]');`);
  assert.equal(await program.value(`return !!document.querySelector('[data-testid="login-error"]');`), false);
  writeFileSync(modeFile, "");
});

test("\"Google\" signs in through the system browser and the account site", async () => {
  await clickButton("Google");
  await program.waitFor(
    `const s = JSON.parse(localStorage.getItem("tovrin-auth") || "{}").state || {}; return !!s.accessToken;`,
    { timeoutMs: 15000 },
  );
  await program.waitFor(`return !document.querySelector('[data-testid="signed-out"]');`);
  const log = readFileSync(browserLog, "utf8");
  assert.match(log, /open http:\/\/127\.0\.0\.1:8790\/auth\/oauth\/google\?next=/);
  assert.match(log, /site 303 \/auth\/callback/);
  assert.match(log, /callback 200 done-page/);
});
