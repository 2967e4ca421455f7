// Main-window behaviour and the hand-over of a later launch, in the real program.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { Desktop, Program, launch, paths } from "./lib/harness.mjs";

const wrapper = join(dirname(fileURLToPath(import.meta.url)), "lib", "exit-status.sh");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function started(args = []) {
  const desktop = await Desktop.start();
  const exitFile = join(desktop.home, "exit-status");
  const program = await Program.start(desktop, wrapper, {
    args,
    env: { TV_WRAPPED: paths.program, TV_EXIT_FILE: exitFile },
  });
  await program.waitFor(`return document.readyState === "complete" && !!window.__WV_IPC__;`);
  const exitStatus = async (timeoutMs = 10000) => {
    const end = Date.now() + timeoutMs;
    while (Date.now() < end) {
      if (existsSync(exitFile)) return Number(readFileSync(exitFile, "utf8").trim());
      await sleep(100);
    }
    return null;
  };
  const visible = () => program.value(`return await window.__WV_IPC__.invoke("plugin:window|is_visible", { label: "main" });`);
  return { desktop, program, exitStatus, visible, close: async () => { await program.close(); await desktop.close(); } };
}

test("a later launch hands over its deep link and exits 0; the first shows its window", async () => {
  const s = await started();
  try {
    await s.program.value(`
      window.__links = [];
      const handler = window.__WV_IPC__.transformCallback((e) => window.__links.push(e.payload));
      await window.__WV_IPC__.invoke("plugin:event|listen", { event: "deep-link://new-url", target: { kind: "Any" }, handler });
      await window.__WV_IPC__.invoke("plugin:window|hide", { label: "main" });`);
    assert.equal(await s.visible(), false);

    const second = launch(s.desktop, paths.program, ["tovrinvyre://invite/ABC"]);
    const { code } = await second.exited;
    assert.equal(code, 0, second.output());
    await s.program.waitFor(`return window.__links.length === 1;`);
    assert.deepEqual(await s.program.value(`return window.__links;`), [["tovrinvyre://invite/ABC"]]);
    assert.deepEqual(await s.program.value(`return await window.__WV_IPC__.invoke("plugin:deep-link|get_current", {});`), [
      "tovrinvyre://invite/ABC",
    ]);
    await s.program.waitFor(`return await window.__WV_IPC__.invoke("plugin:window|is_visible", { label: "main" });`);

    // Other schemes, or the link in a later position, forward nothing.
    for (const args of [["https://example.org/"], ["--x", "tovrinvyre://invite/DEF"], ["TOVRINVYRE://invite/X Y"]]) {
      const other = launch(s.desktop, paths.program, args);
      assert.equal((await other.exited).code, 0);
    }
    await sleep(300);
    assert.equal(await s.program.value(`return window.__links.length;`), 1);
  } finally {
    await s.close();
  }
});

test("a later launch whose arguments and folder are not UTF-8 still hands over and shows the window", async () => {
  const s = await started();
  try {
    await s.program.value(`await window.__WV_IPC__.invoke("plugin:window|hide", { label: "main" });`);
    assert.equal(await s.visible(), false);
    const script = `mkdir -p "$(printf 'x-\\377')" && cd "$(printf 'x-\\377')" && exec "$1" "$(printf 'tovrinvyre://invite/\\377')" "$(printf '\\200')"`;
    const second = launch(s.desktop, "/bin/sh", ["-c", `cd '${s.desktop.home}' && ${script}`, "sh", paths.program]);
    const { code } = await second.exited;
    assert.equal(code, 0, second.output());
    assert.doesNotMatch(second.output(), /CRITICAL|WARNING|hand-over failed/);
    await s.program.waitFor(`return await window.__WV_IPC__.invoke("plugin:window|is_visible", { label: "main" });`);
  } finally {
    await s.close();
  }
});

test("--autostart starts with the main window hidden", async () => {
  const s = await started(["--autostart"]);
  try {
    await s.program.waitFor(`return !(await window.__WV_IPC__.invoke("plugin:window|is_visible", { label: "main" }));`);
  } finally {
    await s.close();
  }
});

test("closing hides the window while close-to-tray is on, and ends the process with 0 when off", async () => {
  const s = await started();
  try {
    await s.program.value(`await window.__WV_IPC__.invoke("plugin:window|close", { label: "main" });`);
    assert.equal(await s.visible(), false);
    assert.equal(await s.exitStatus(500), null, "the process keeps running in the tray");
    await s.program.value(`await window.__WV_IPC__.invoke("plugin:window|show", { label: "main" });`);
    await s.program.value(`await window.__WV_IPC__.invoke("set_close_to_tray", { enabled: false });`);
    await s.program.run(`await window.__WV_IPC__.invoke("plugin:window|close", { label: "main" });`).catch(() => {});
    assert.equal(await s.exitStatus(), 0);
  } finally {
    await s.close();
  }
});
