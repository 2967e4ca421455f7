// Links that leave the program: a click in the real page hands the address to the
// desktop's opener (a stand-in xdg-open first on PATH records what it was given).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { Desktop, Program, paths } from "./lib/harness.mjs";
import { x11 } from "./lib/pyservice.mjs";

let desktop, program, log;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The argument vectors the stand-in opener was started with.
function opened() {
  if (!existsSync(log)) return [];
  return readFileSync(log, "utf8").trim().split("\n").filter(Boolean).map((l) => JSON.parse(l));
}

async function waitOpened(count) {
  for (let i = 0; i < 50 && opened().length < count; i++) await sleep(100);
  return opened();
}

// A link placed in the page at a known spot; clicked for real through the X server.
async function click(href, { target = "_blank", keys = [] } = {}) {
  const at = await program.value(
    `document.getElementById("tv-test-link")?.remove();
     const a = document.createElement("a");
     a.id = "tv-test-link";
     a.href = args[0];
     if (args[1]) a.target = args[1];
     a.textContent = "link";
     a.style.cssText = "position:fixed;left:400px;top:300px;width:200px;height:40px;display:block;z-index:2147483647;background:#fff";
     document.body.appendChild(a);
     window.__navigated = false;
     return { x: window.screenX, y: window.screenY };`,
    href,
    target,
  );
  const pos = await program.value(`return await window.__WV_IPC__.invoke("plugin:window|outer_position", { label: "main" });`);
  await x11.click(desktop, pos.x + 500, pos.y + 320, ...keys);
  await sleep(700);
}

before(async () => {
  desktop = await Desktop.start();
  const bin = join(desktop.home, "fake-bin");
  mkdirSync(bin);
  log = join(desktop.home, "opened.log");
  writeFileSync(
    join(bin, "xdg-open"),
    `#!/usr/bin/python3\nimport json, os, sys\nwith open(os.environ["FAKE_OPEN_LOG"], "a") as f:\n    f.write(json.dumps(sys.argv[1:]) + "\\n")\n`,
  );
  chmodSync(join(bin, "xdg-open"), 0o755);
  program = await Program.start(desktop, paths.program, {
    env: { PATH: `${bin}:${process.env.PATH}`, FAKE_OPEN_LOG: log },
  });
  await program.waitFor(`return !!window.__WV_IPC__ && document.readyState === "complete";`);
});

after(async () => {
  await program?.close();
  await desktop?.close();
});

test("a plain click on a link with target _blank goes to the desktop's opener", async () => {
  await click("https://example.com/path?q=1");
  assert.deepEqual(await waitOpened(1), [["https://example.com/path?q=1"]]);
  assert.equal(await program.value(`return location.href;`), "tovrin://localhost/index.html");
});

test("Ctrl or Shift on a link without a target opens it outside too", async () => {
  rmSync(log, { force: true });
  await click("mailto:someone@example.com", { target: "", keys: ["Control_L"] });
  await click("https://example.com/shift", { target: "", keys: ["Shift_L"] });
  assert.deepEqual(await waitOpened(2), [["mailto:someone@example.com"], ["https://example.com/shift"]]);
});

test("a click with Alt held, or on an address of another scheme, is left to the page", async () => {
  rmSync(log, { force: true });
  await click("https://example.com/alt", { keys: ["Alt_L"] });
  await click("ftp://example.com/file");
  await click("file:///etc/passwd");
  assert.deepEqual(opened(), []);
  assert.equal(await program.value(`return location.href;`), "tovrin://localhost/index.html");
});

test("open_url hands an allowed address to the opener as one argument", async () => {
  rmSync(log, { force: true });
  const url = "https://example.com/a b;$(touch /tmp/x)";
  const r = await program.run(`return await window.__WV_IPC__.invoke("plugin:opener|open_url", { url: args[0] });`, url);
  assert.deepEqual(r, { ok: null });
  assert.deepEqual(await waitOpened(1), [[url]]);
});
