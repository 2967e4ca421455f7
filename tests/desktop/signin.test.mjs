// Browser sign-in through the real program, with a stand-in browser as the desktop's opener.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, symlinkSync, readFileSync, writeFileSync } from "node:fs";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { Desktop, Program, paths } from "./lib/harness.mjs";

const here = dirname(fileURLToPath(import.meta.url));
let desktop, program, browserLog, modeFile;

before(async () => {
  desktop = await Desktop.start();
  const bin = join(desktop.home, "bin");
  mkdirSync(bin);
  symlinkSync(join(here, "lib", "fake-browser.mjs"), join(bin, "xdg-open"));
  browserLog = join(desktop.home, "browser.log");
  modeFile = join(desktop.home, "browser.mode");
  program = await Program.start(desktop, paths.program, {
    env: { PATH: `${bin}:${process.env.PATH}`, FAKE_BROWSER_LOG: browserLog, FAKE_BROWSER_MODE_FILE: modeFile },
  });
  await program.waitFor(`return document.readyState === "complete" && !!window.__WV_IPC__;`);
});

after(async () => {
  await program?.close();
  await desktop?.close();
});

test("the page receives the token that the browser brought back", async () => {
  for (const provider of ["google", null]) {
    const token = await program.value(
      `return await window.__WV_IPC__.invoke("tovrin_browser_login", { provider: args[0] });`,
      provider,
    );
    assert.equal(token, "tok-123");
  }
  const log = readFileSync(browserLog, "utf8");
  assert.match(log, /open http:\/\/127\.0\.0\.1:\d+\/auth\/oauth\/google\?next=%2Fauth%2Fdesktop-bridge%3Fredirect_uri%3Dhttp%253A%252F%252F127\.0\.0\.1%253A\d+%252Fauth%252Fcallback%26app%3Dvyre-desktop/);
  assert.match(log, /open http:\/\/127\.0\.0\.1:\d+\/auth\/desktop-bridge\?redirect_uri=http%3A%2F%2F127\.0\.0\.1%3A\d+%2Fauth%2Fcallback&app=vyre-desktop/);
  assert.match(log, /callback 200 done-page/);
});

test("a newer sign-in and a cancel each end the waiting one with \"cancelled\"", async () => {
  writeFileSync(modeFile, "idle");
  const r = await program.value(`
    const ipc = window.__WV_IPC__;
    const settle = (p) => p.then((v) => "token " + v, (e) => "error " + e);
    const first = settle(ipc.invoke("tovrin_browser_login", { provider: "github" }));
    await new Promise((r) => setTimeout(r, 300));
    const t0 = performance.now();
    const second = settle(ipc.invoke("tovrin_browser_login", { provider: null }));
    const a = await first;
    const firstMs = performance.now() - t0;
    await new Promise((r) => setTimeout(r, 300));
    await ipc.invoke("tovrin_browser_login_cancel", {});
    const b = await second;
    return { a, b, firstMs };`);
  writeFileSync(modeFile, "");
  assert.equal(r.a, "error cancelled");
  assert.equal(r.b, "error cancelled");
  assert.ok(r.firstMs < 1000, `the older sign-in took ${r.firstMs} ms to end`);
});

test("a cancel right after a start, or a second start right after the first, is never lost", async () => {
  writeFileSync(modeFile, "idle");
  const r = await program.value(`
    const ipc = window.__WV_IPC__;
    const settle = (p) => p.then((v) => "token " + v, (e) => "error " + e);
    const timed = (p, ms) => Promise.race([p, new Promise((r) => setTimeout(() => r("still waiting"), ms))]);
    // Delivered back to back: the start's task has not begun when the cancel arrives.
    const alone = settle(ipc.invoke("tovrin_browser_login", { provider: "google" }));
    ipc.invoke("tovrin_browser_login_cancel", {});
    const cancelled = await timed(alone, 2000);
    const first = settle(ipc.invoke("tovrin_browser_login", { provider: "github" }));
    const second = settle(ipc.invoke("tovrin_browser_login", { provider: null }));
    const a = await timed(first, 2000);
    const bBefore = await timed(second, 500);
    await ipc.invoke("tovrin_browser_login_cancel", {});
    const b = await timed(second, 2000);
    return { cancelled, a, bBefore, b };`);
  writeFileSync(modeFile, "");
  assert.deepEqual(r, { cancelled: "error cancelled", a: "error cancelled", bBefore: "still waiting", b: "error cancelled" });
});
