// Window commands of the real program in its real web view, with a window manager on the
// test desktop: the main window's states, sizes, monitors and pointer, moving and
// resizing the undecorated window by hand, and the in-game overlay window.
import { test, before, after, describe } from "node:test";
import assert from "node:assert/strict";
import { isDeepStrictEqual } from "node:util";
import { Desktop, Program, paths } from "./lib/harness.mjs";
import { x11 } from "./lib/pyservice.mjs";
import { startWindowManager } from "./lib/wm.mjs";

let desktop, wm, program;

const invoke = (cmd, args = {}) => program.run(`return await window.__WV_IPC__.invoke(args[0], args[1]);`, cmd, args);
async function value(cmd, args = {}) {
  const r = await invoke(cmd, args);
  if ("__error" in r) throw new Error(`${cmd}: ${r.__error}`);
  return r.ok;
}
const win = (cmd, value, label = "main") => invoke(`plugin:window|${cmd}`, value === undefined ? { label } : { label, value });
async function until(cmd, want, label = "main") {
  for (let i = 0; i < 50; i++) {
    const r = await win(cmd, undefined, label);
    if (isDeepStrictEqual(r.ok, want)) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.fail(`${cmd} of ${label} never became ${JSON.stringify(want)}`);
}
const near = (a, b, what) => assert.ok(Math.abs(a - b) <= 6, `${what}: ${a} is not about ${b}`);

before(async () => {
  desktop = await Desktop.start();
  wm = await startWindowManager(desktop);
  program = await Program.start(desktop, paths.program);
  await program.waitFor(`return !!window.__WV_IPC__ && document.readyState === "complete";`);
});

after(async () => {
  await program?.close();
  await wm?.stop();
  await desktop?.close();
});

describe("the main window", () => {
  test("hides, shows, maximizes and minimizes on request", async () => {
    assert.deepEqual(await win("is_visible"), { ok: true });
    assert.deepEqual(await win("hide"), { ok: null });
    await until("is_visible", false);
    assert.equal((await x11.window(desktop, "Tovrin Vyre")).mapped, false);
    assert.deepEqual(await win("show"), { ok: null });
    await until("is_visible", true);

    await win("toggle_maximize");
    await until("is_maximized", true);
    await win("toggle_maximize");
    await until("is_maximized", false);

    await win("minimize");
    await until("is_minimized", true);
    await win("unminimize");
    await until("is_minimized", false);
  });

  test("keeps its minimum size and takes sizes and positions in logical pixels", async () => {
    await win("set_min_size", { Logical: { width: 960, height: 600 } });
    await win("set_size", { Logical: { width: 500, height: 300 } });
    await new Promise((r) => setTimeout(r, 500));
    assert.deepEqual(await value("plugin:window|inner_size", { label: "main" }), { width: 960, height: 600 });
    await win("set_size", { Logical: { width: 1000, height: 650 } });
    await until("inner_size", { width: 1000, height: 650 });
    await win("set_position", { Logical: { x: 40, y: 30 } });
    await until("outer_position", { x: 40, y: 30 });
  });

  test("knows the monitors and the pointer", async () => {
    const screen = { name: "screen", size: { width: 1400, height: 900 }, position: { x: 0, y: 0 }, scaleFactor: 1 };
    assert.deepEqual(await value("plugin:window|available_monitors", { label: "main" }), [screen]);
    assert.deepEqual(await value("plugin:window|current_monitor", { label: "main" }), screen);
    assert.deepEqual(await value("plugin:window|primary_monitor", { label: "main" }), screen);
    assert.deepEqual(await win("monitor_from_point", { x: 1399, y: 899 }), { ok: screen });
    assert.deepEqual(await win("monitor_from_point", { x: 1400, y: 10 }), { ok: null });
    assert.deepEqual(await win("monitor_from_point", { x: -3, y: 10 }), { ok: null });
    await x11.pointer(desktop, 123, 45);
    assert.deepEqual(await win("cursor_position"), { ok: { x: 123, y: 45 } });
  });

  test("moves from the page's drag region and resizes from its edges", async () => {
    await win("set_position", { Logical: { x: 40, y: 30 } });
    await win("set_size", { Logical: { width: 1000, height: 650 } });
    await until("inner_size", { width: 1000, height: 650 });
    await program.value(`
      const d = document.createElement("div");
      d.setAttribute("data-wv-drag-region", "");
      d.style.cssText = "position:fixed;left:300px;top:200px;width:120px;height:40px;z-index:2147483647;background:red";
      document.body.appendChild(d);`);
    const p0 = await value("plugin:window|outer_position", { label: "main" });
    await x11.drag(desktop, p0.x + 360, p0.y + 220, p0.x + 360 + 150, p0.y + 220 + 60);
    await new Promise((r) => setTimeout(r, 500));
    const p1 = await value("plugin:window|outer_position", { label: "main" });
    near(p1.x, p0.x + 150, "moved x");
    near(p1.y, p0.y + 60, "moved y");

    // The lower right corner, then the left edge.
    await x11.drag(desktop, p1.x + 1000 - 2, p1.y + 650 - 2, p1.x + 1000 + 118, p1.y + 650 + 88);
    await new Promise((r) => setTimeout(r, 500));
    let size = await value("plugin:window|inner_size", { label: "main" });
    near(size.width, 1120, "width after the corner");
    near(size.height, 740, "height after the corner");
    await x11.drag(desktop, p1.x + 1, p1.y + 300, p1.x - 99, p1.y + 300);
    await new Promise((r) => setTimeout(r, 500));
    size = await value("plugin:window|inner_size", { label: "main" });
    near(size.width, 1220, "width after the left edge");
    const p2 = await value("plugin:window|outer_position", { label: "main" });
    near(p2.x, p1.x - 100, "left edge moved");
  });

  test("a press just inside the edge strip reaches the page", async () => {
    const p = await value("plugin:window|outer_position", { label: "main" });
    await program.value(`window.__downs = []; document.addEventListener("mousedown", (e) => window.__downs.push([e.clientX, e.clientY]));`);
    await x11.drag(desktop, p.x + 500, p.y + 20, p.x + 500, p.y + 20);
    await x11.drag(desktop, p.x + 500, p.y + 2, p.x + 500, p.y + 2);
    const downs = await program.value(`return window.__downs;`);
    assert.deepEqual(downs, [[500, 20]]);
  });
});

describe("the overlay window", () => {
  const options = {
    label: "overlay",
    url: "index.html#overlay",
    title: "Tovrin Vyre overlay",
    width: 216,
    height: 340,
    transparent: true,
    decorations: false,
    alwaysOnTop: true,
    skipTaskbar: true,
    focus: false,
    focusable: false,
    visible: false,
    resizable: false,
    shadow: false,
  };

  test("is created from the page hidden, then shown transparent, on top, outside the task bar, never focused", async () => {
    assert.deepEqual(await invoke("plugin:webview|create_webview_window", { options }), { ok: null });
    assert.deepEqual(await value("plugin:window|get_all_windows"), ["main", "overlay"]);
    assert.deepEqual(await win("is_visible", undefined, "overlay"), { ok: false });
    await win("set_position", { Logical: { x: 16, y: 16 } }, "overlay");
    await win("show", undefined, "overlay");
    await until("is_visible", true, "overlay");
    const x = await x11.window(desktop, "Tovrin Vyre overlay");
    assert.equal(x.mapped, true);
    assert.equal(x.depth, 32, "an RGBA visual");
    assert.equal(x.decorations, 0);
    assert.equal(x.acceptsInput, false);
    assert.ok(x.netWmState.includes("_NET_WM_STATE_ABOVE"), x.netWmState.join());
    assert.ok(x.netWmState.includes("_NET_WM_STATE_SKIP_TASKBAR"), x.netWmState.join());
    assert.deepEqual(await win("is_always_on_top", undefined, "overlay"), { ok: true });
    assert.deepEqual(await win("is_decorated", undefined, "overlay"), { ok: false });
    assert.deepEqual(await win("is_resizable", undefined, "overlay"), { ok: false });
    assert.deepEqual(await win("is_focused", undefined, "overlay"), { ok: false });
    assert.deepEqual(await win("inner_size", undefined, "overlay"), { ok: { width: 216, height: 340 } });
  });

  test("lets the mouse through once the main window's page asks it to", async () => {
    assert.notEqual((await x11.window(desktop, "Tovrin Vyre overlay")).inputRectangles, 0);
    assert.deepEqual(await win("set_ignore_cursor_events", true, "overlay"), { ok: null });
    assert.equal((await x11.window(desktop, "Tovrin Vyre overlay")).inputRectangles, 0);
    assert.deepEqual(await win("set_ignore_cursor_events", false, "overlay"), { ok: null });
    assert.notEqual((await x11.window(desktop, "Tovrin Vyre overlay")).inputRectangles, 0);
    await win("set_ignore_cursor_events", true, "overlay");
  });

  test("its page may only emit and listen", async () => {
    await program.value(`
      window.__hello = [];
      const handler = window.__WV_IPC__.transformCallback((e) => window.__hello.push(e.payload));
      await window.__WV_IPC__.invoke("plugin:event|listen", { event: "tv-overlay-hello", target: { kind: "Any" }, handler });`);
    const main = await program.request("GET", `/session/${program.session}/window`);
    const handles = await program.request("GET", `/session/${program.session}/window/handles`);
    const overlay = handles.find((h) => h !== main);
    await program.request("POST", `/session/${program.session}/window`, { handle: overlay });
    try {
      await program.waitFor(`return !!window.__WV_IPC__ && document.readyState === "complete";`);
      assert.equal(await program.value(`return window.__WV_IPC__.metadata.currentWindow.label;`), "overlay");
      assert.deepEqual(await invoke("plugin:event|emit", { event: "tv-overlay-hello", payload: { from: "overlay" } }), { ok: null });
      const id = await invoke("plugin:event|listen", { event: "tv-overlay-state", target: { kind: "Any" }, handler: 1 });
      assert.equal(typeof id.ok, "number");
      for (const [cmd, args] of [
        ["plugin:window|hide", { label: "overlay" }],
        ["plugin:window|set_ignore_cursor_events", { label: "overlay", value: false }],
        ["plugin:window|set_position", { label: "main", value: { Logical: { x: 0, y: 0 } } }],
        ["plugin:webview|create_webview_window", { options: { label: "other" } }],
        ["plugin:notification|notify", { options: { title: "x" } }],
      ])
        assert.deepEqual(await invoke(cmd, args), { __error: `Command ${cmd} not allowed by ACL` }, cmd);
    } finally {
      await program.request("POST", `/session/${program.session}/window`, { handle: main });
    }
    assert.deepEqual(await program.waitFor(`return window.__hello.length > 0 && window.__hello;`), [{ from: "overlay" }]);
  });

  test("a second overlay with the same label is refused", async () => {
    assert.deepEqual(await invoke("plugin:webview|create_webview_window", { options }), {
      __error: "a window labelled overlay already exists",
    });
  });
});
