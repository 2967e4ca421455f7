// The real program's tray, driven over D-Bus as a panel would: the menu, the left click,
// the unread tooltip, and quit.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { Desktop, Program, paths } from "./lib/harness.mjs";
import { Panel, panel } from "./lib/tray.mjs";

const wrapper = join(dirname(fileURLToPath(import.meta.url)), "lib", "exit-status.sh");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let desktop, watcher, program, service, exitFile;

const visible = () => program.value(`return await window.__WV_IPC__.invoke("plugin:window|is_visible", { label: "main" });`);
// Menu item ids on the bus follow the menu's order: open 1, mute 2, separator 3, quit 4.
const click = (id) => panel(desktop, "click", service, id);

before(async () => {
  desktop = await Desktop.start();
  watcher = await Panel.start(desktop);
  exitFile = join(desktop.home, "exit-status");
  program = await Program.start(desktop, wrapper, {
    args: ["--autostart"],
    env: { TV_WRAPPED: paths.program, TV_EXIT_FILE: exitFile },
  });
  service = await watcher.registered();
  await program.waitFor(`return document.readyState === "complete" && !!window.__WV_IPC__;`);
});

after(async () => {
  await watcher?.stop();
  await program?.close();
  await desktop?.close();
});

test("started with --autostart, the tray icon is there and the window hidden", async () => {
  const d = await panel(desktop, "dump", service);
  assert.equal(d.props.Id, "tv-tray");
  assert.deepEqual(d.props.ToolTip[2], "Tovrin Vyre");
  assert.deepEqual(
    d.layout[2].map(([, p]) => p.label ?? p.type),
    ["Открыть Tovrin Vyre", "Микрофон: вкл/выкл", "separator", "Выход"],
  );
  assert.equal(await visible(), false);
});

test("\"open\" and a left click show the window", async () => {
  assert.deepEqual(await click(1), { ok: true });
  await program.waitFor(`return await window.__WV_IPC__.invoke("plugin:window|is_visible", { label: "main" });`);
  await program.value(`await window.__WV_IPC__.invoke("plugin:window|hide", { label: "main" });`);
  await panel(desktop, "call", service, "ContextMenu", 5, 5); // a right click shows nothing
  await sleep(300);
  assert.equal(await visible(), false);
  await panel(desktop, "call", service, "Activate", 5, 5);
  await program.waitFor(`return await window.__WV_IPC__.invoke("plugin:window|is_visible", { label: "main" });`);
});

test("\"mute\" reaches the page as tray://toggle-mute, once per click", async () => {
  await program.value(`
    window.__mute = [];
    const handler = window.__WV_IPC__.transformCallback((e) => window.__mute.push(e.payload));
    await window.__WV_IPC__.invoke("plugin:event|listen", { event: "tray://toggle-mute", target: { kind: "Any" }, handler });`);
  await click(2);
  await click(2);
  await program.waitFor(`return window.__mute.length === 2;`);
  assert.deepEqual(await program.value(`return window.__mute;`), [null, null]);
});

test("set_tray_unread rewrites the tooltip the panel reads", async () => {
  await program.value(`await window.__WV_IPC__.invoke("set_tray_unread", { count: 12, mention: false });`);
  const d = await panel(desktop, "dump", service);
  assert.equal(d.props.ToolTip[2], "Tovrin Vyre — 12 непрочитанных");
});

test("\"quit\" ends the process with status 0, also while the window is hidden", async () => {
  await program.value(`await window.__WV_IPC__.invoke("plugin:window|hide", { label: "main" });`);
  await click(4);
  const end = Date.now() + 10000;
  while (!existsSync(exitFile) && Date.now() < end) await sleep(100);
  assert.equal(readFileSync(exitFile, "utf8").trim(), "0");
});
