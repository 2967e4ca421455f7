// The tray icon on the StatusNotifierItem protocol, read and clicked the way a panel does,
// through the framework's probe program (started with --desktop, which gives it a tray).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { Desktop, Program, paths } from "./lib/harness.mjs";
import { Panel, panel } from "./lib/tray.mjs";

let desktop, probe, watcher, service;

// Collects the tray events that reach the page.
const record = `
  window.__tray = [];
  for (const event of ["probe://tray-menu", "probe://tray-icon"]) {
    const handler = window.__WV_IPC__.transformCallback((e) => window.__tray.push(e.payload));
    await window.__WV_IPC__.invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler });
  }`;

async function trayEvents(count) {
  return probe.waitFor(`return window.__tray.length >= ${count} && window.__tray;`);
}

before(async () => {
  desktop = await Desktop.start();
  // No watcher yet: the icon must come up all the same.
  probe = await Program.start(desktop, paths.probe, { args: ["--desktop"] });
  await probe.waitFor(`return !!window.__WV_IPC__ && document.readyState === "complete";`);
  await probe.value(record);
});

after(async () => {
  await watcher?.stop();
  await probe?.close();
  await desktop?.close();
});

test("the icon registers with a watcher that appears after it", async () => {
  watcher = await Panel.start(desktop);
  service = await watcher.registered();
  assert.match(service, /^org\.kde\.StatusNotifierItem-\d+-1$/);
});

test("a panel reads the item's properties, icon and menu", async () => {
  const d = await panel(desktop, "dump", service);
  const p = d.props;
  assert.equal(p.Id, "probe-tray");
  assert.equal(p.Category, "ApplicationStatus");
  assert.equal(p.Title, "Probe");
  assert.equal(p.Status, "Active");
  assert.equal(p.ItemIsMenu, false);
  assert.equal(p.Menu, "/MenuBar");
  assert.deepEqual(p.ToolTip, ["", [], "Probe", ""]);
  // RGBA 1,2,3,4 becomes ARGB 4,1,2,3, pixel by pixel.
  assert.deepEqual(p.IconPixmap, [[2, 2, [4, 1, 2, 3, 8, 5, 6, 7, 12, 9, 10, 11, 16, 13, 14, 15]]]);
  assert.equal(d.menuProps.Version, 3);
  assert.deepEqual(d.layout, [
    0,
    { "children-display": "submenu" },
    [
      [1, { label: "Open", enabled: true, visible: true }, []],
      [2, { label: "Say__hi", enabled: true, visible: true }, []],
      [3, { type: "separator", visible: true }, []],
      [4, { label: "Gone", enabled: false, visible: true }, []],
    ],
  ]);
  const group = await panel(desktop, "group", service);
  assert.deepEqual(group.map(([id]) => id), [0, 1, 2, 3, 4]);
});

test("menu clicks reach the handler by item id; separators, disabled and unknown items do nothing", async () => {
  for (const id of [1, 3, 4, 2]) assert.deepEqual(await panel(desktop, "click", service, id), { ok: true });
  assert.deepEqual(await panel(desktop, "click", service, 99), { error: "com.canonical.dbusmenu.Error.UnknownId" });
  const got = await trayEvents(2);
  await new Promise((r) => setTimeout(r, 300));
  assert.deepEqual(await probe.value(`return window.__tray;`), [{ id: "open" }, { id: "say" }]);
  assert.equal(got.length, 2);
  await probe.value(`window.__tray.length = 0;`);
});

test("Activate is a left click's release at the panel's position; middle and right clicks say so", async () => {
  await panel(desktop, "call", service, "Activate", 10, 20);
  await panel(desktop, "call", service, "SecondaryActivate", 1, 2);
  await panel(desktop, "call", service, "ContextMenu", 3, 4);
  assert.deepEqual(await trayEvents(3), [
    { kind: "click", button: "left", state: "up", x: 10, y: 20 },
    { kind: "click", button: "middle", state: "up", x: 1, y: 2 },
    { kind: "click", button: "right", state: "up", x: 3, y: 4 },
  ]);
  await probe.value(`window.__tray.length = 0;`);
});

test("a new tooltip is announced with NewToolTip and read back", async () => {
  const from = watcher.events.length;
  await probe.value(`await window.__WV_IPC__.invoke("tray_set", { tooltip: "Probe: 3 unread" });`);
  await watcher.waitFor((e) => e.signal === "NewToolTip", { after: from });
  const d = await panel(desktop, "dump", service);
  assert.deepEqual(d.props.ToolTip, ["", [], "Probe: 3 unread", ""]);
});

test("a menu of another shape is announced by LayoutUpdated, new texts by ItemsPropertiesUpdated", async () => {
  let from = watcher.events.length;
  await probe.value(`await window.__WV_IPC__.invoke("tray_set", { menu: [["a", "A"], null] });`);
  const layout = await watcher.waitFor((e) => e.signal === "LayoutUpdated", { after: from });
  assert.deepEqual(layout.args, [2, 0]);
  let d = await panel(desktop, "dump", service);
  assert.equal(d.revision, 2);
  assert.deepEqual(d.layout[2], [
    [1, { label: "A", enabled: true, visible: true }, []],
    [2, { type: "separator", visible: true }, []],
  ]);

  from = watcher.events.length;
  await probe.value(`await window.__WV_IPC__.invoke("tray_set", { menu: [["b", "B"], null] });`);
  const props = await watcher.waitFor((e) => e.signal === "ItemsPropertiesUpdated", { after: from });
  assert.deepEqual(props.args[0][0], [1, { label: "B", enabled: true, visible: true }]);
  assert.deepEqual(await panel(desktop, "click", service, 1), { ok: true });
  assert.deepEqual(await trayEvents(1), [{ id: "b" }]);
});

test("a panel that restarts gets the icon again", async () => {
  await watcher.stop();
  watcher = await Panel.start(desktop);
  assert.equal(await watcher.registered(), service);
});
