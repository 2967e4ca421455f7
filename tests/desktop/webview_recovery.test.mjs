// The page's IPC state through what happens to its web view: a main-frame navigation to
// another origin that is refused, and a web process that dies. Through the framework's probe.
// With TV_SCREENSHOT_DIR set, the error page is saved there as PNG.
import { test, before, after, describe } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { chmodSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { Desktop, Program, freePort, launch, paths } from "./lib/harness.mjs";
import { runPy, screen, x11 } from "./lib/pyservice.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let desktop, foreign, foreignUrl, foreignHits = 0, openerLog;

// The desktop's opener, as the probe finds it on PATH: it only writes down what it was given.
function fakeOpener(home) {
  const bin = join(home, "bin");
  mkdirSync(bin, { recursive: true });
  const log = join(home, "opened.log");
  writeFileSync(join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  chmodSync(join(bin, "xdg-open"), 0o755);
  return { path: `${bin}:${process.env.PATH}`, log };
}
const opened = () => (existsSync(openerLog) ? readFileSync(openerLog, "utf8").split("\n").filter(Boolean) : []);

async function startProbe() {
  const opener = fakeOpener(desktop.home);
  openerLog = opener.log;
  const probe = await Program.start(desktop, paths.probe, { env: { PATH: opener.path } });
  await probe.waitFor(`return !!window.__WV_IPC__ && document.readyState === "complete";`);
  return probe;
}

// The web processes working for a process (or the program it started).
function webProcesses(ancestor) {
  const parent = new Map();
  const name = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const close = stat.lastIndexOf(")");
      name.set(Number(entry), stat.slice(stat.indexOf("(") + 1, close));
      parent.set(Number(entry), Number(stat.slice(close + 2).split(" ")[1]));
    } catch {}
  }
  const below = (pid) => {
    for (let p = parent.get(pid); p; p = parent.get(p)) if (p === ancestor) return true;
    return false;
  };
  return [...name.keys()].filter((pid) => name.get(pid).startsWith("WebKitWebProces") && below(pid));
}

before(async () => {
  desktop = await Desktop.start();
  foreign = createServer((req, res) => {
    foreignHits++;
    res.writeHead(200, { "content-type": "text/html" });
    res.end("<!doctype html><title>elsewhere</title><p>another origin</p>");
  });
  await new Promise((r) => foreign.listen(0, "127.0.0.1", r));
  foreignUrl = `http://127.0.0.1:${foreign.address().port}/elsewhere`;
});

after(async () => {
  foreign?.close();
  await desktop?.close();
});

describe("a refused navigation", () => {
  let probe;
  before(async () => {
    probe = await startProbe();
  });
  after(() => probe?.close());

  test("to another origin during a 100,000-message channel call loses no message and keeps the listener", async () => {
    foreignHits = 0;
    await probe.value(`
      const ipc = window.__WV_IPC__;
      const s = (window.__nav = { n: 0, inOrder: true, events: [], echoes: [], answer: null, error: null });
      window.__marker = "same page";
      const channel = ipc.transformCallback((m) => { if (m.n !== s.n) s.inOrder = false; s.n++; });
      const handler = ipc.transformCallback((e) => s.events.push(e.payload));
      await ipc.invoke("plugin:event|listen", { event: "probe-nav", target: { kind: "Any" }, handler });
      ipc.invoke("stream", { count: 100000, onEvent: "__CHANNEL__:" + channel }).then(
        (v) => (s.answer = v), (e) => (s.error = String(e)));
      // Calls made while the navigation is pending are answered too.
      (async () => {
        for (let k = 0; s.answer === null && s.error === null; k++) {
          s.echoes.push(await ipc.invoke("echo", { value: k }).then((v) => v === k, (e) => "error " + e));
          await new Promise((r) => setTimeout(r, 2));
        }
      })();`);
    const before = await probe.value(`const n = window.__nav.n; location.href = args[0]; return n;`, foreignUrl);
    assert.ok(before < 100000, "the navigation started while the channel was still sending");
    await probe.waitFor(`return window.__nav.answer !== null || window.__nav.error !== null;`, { timeoutMs: 60000 });
    await probe.value(`await window.__WV_IPC__.invoke("plugin:event|emit", { event: "probe-nav", payload: { after: true } });`);
    await probe.waitFor(`return window.__nav.events.length > 0;`, { timeoutMs: 5000 }).catch(() => {});
    const s = await probe.value(`return { ...window.__nav, marker: window.__marker, href: location.href,
      echoes: window.__nav.echoes.filter((e) => e !== true), calls: window.__nav.echoes.length };`);
    assert.equal(s.href, "probe://localhost/index.html");
    assert.equal(s.marker, "same page");
    assert.deepEqual(
      { answer: s.answer, error: s.error, n: s.n, inOrder: s.inOrder, events: s.events, failedEchoes: s.echoes },
      { answer: 100000, error: null, n: 100000, inOrder: true, events: [{ after: true }], failedEchoes: [] },
    );
    assert.ok(s.calls > 0);
    assert.ok(foreignHits >= 1, "the navigation reached the other origin before it was refused");
    await probe.waitFor(`return true;`);
    for (let i = 0; i < 50 && !opened().includes(foreignUrl); i++) await sleep(100);
    assert.ok(opened().includes(foreignUrl), `the link went to the desktop's browser: ${opened()}`);
  });

  test("to a host that does not answer leaves the page as it was, not the web view's error page", async () => {
    // Nothing listens on that port: the load fails before any response is decided.
    const dead = `http://127.0.0.1:${await freePort()}/nothing`;
    await probe.value(`
      const ipc = window.__WV_IPC__;
      window.__dead = [];
      const handler = ipc.transformCallback((e) => window.__dead.push(e.payload));
      await ipc.invoke("plugin:event|listen", { event: "probe-dead", target: { kind: "Any" }, handler });
      location.href = args[0];`, dead);
    for (let i = 0; i < 50 && !opened().includes(dead); i++) await sleep(100);
    assert.ok(opened().includes(dead), `the link went to the desktop's browser: ${opened()}`);
    await sleep(500);
    const r = await probe.value(`
      await window.__WV_IPC__.invoke("plugin:event|emit", { event: "probe-dead", payload: 7 });
      await new Promise((r) => setTimeout(r, 300));
      return { href: location.href, marker: window.__marker, events: window.__dead };`);
    assert.deepEqual(r, { href: "probe://localhost/index.html", marker: "same page", events: [7] });
  });
});

// WebDriver's session ends with the web process, so these runs watch the probe from outside:
// each load of its page reports its own IPC check on the probe's output.
describe("a web process that dies", () => {
  let probe;
  const reports = () =>
    probe
      .output()
      .split("\n")
      .filter((l) => l.startsWith("report {\"check\""))
      .map((l) => JSON.parse(l.slice(7)).check);
  const healthy = { answer: 1000, messages: 1000, events: ["hello"] };
  async function reportsReach(n, timeoutMs = 20000) {
    const end = Date.now() + timeoutMs;
    while (reports().length < n) {
      if (Date.now() > end) throw new Error(`${reports().length} page checks, not ${n}:\n${probe.output()}`);
      await sleep(100);
    }
    assert.deepEqual(reports()[n - 1], healthy);
  }
  async function killWebProcesses() {
    const pids = webProcesses(probe.child.pid);
    assert.ok(pids.length > 0, "the probe has a web process");
    for (const pid of pids) process.kill(pid, "SIGKILL");
    return pids;
  }

  before(async () => {
    probe = launch(desktop, paths.probe, ["--check", "--background", "102030"]);
    await reportsReach(1);
  });
  after(() => probe?.stop());

  test("is replaced: the page is loaded again and answers IPC, with listeners and channels", async () => {
    // The page's busy channel has deliveries in flight when its process goes.
    await sleep(100);
    const killed = await killWebProcesses();
    await reportsReach(2);
    const now = webProcesses(probe.child.pid);
    assert.ok(now.length > 0 && now.every((pid) => !killed.includes(pid)), "a new web process serves the page");
    assert.match(probe.output(), /web process of window main crashed or was killed; reloading the page/);
    assert.equal(probe.child.exitCode, null, "the program keeps running");
  });

  test("again and again within a minute shows an error page, whose link brings the page back", async () => {
    // The first end was in the test before: this is the second, then the third.
    await killWebProcesses();
    await reportsReach(3);
    await killWebProcesses();
    const end = Date.now() + 10000;
    while (!/showing the error page/.test(probe.output())) {
      assert.ok(Date.now() < end, probe.output());
      await sleep(100);
    }
    assert.match(probe.output(), /web process of window main crashed or was killed; showing the error page/);
    // The error page is painted in the window's background colour with its one button in
    // the accent colour; the probe's own page is white.
    let accent = 0;
    for (let i = 0; i < 50 && accent < 1000; i++) {
      accent = await screen.count(desktop, "Probe", "22d3ee");
      if (accent < 1000) await sleep(100);
    }
    if (process.env.TV_SCREENSHOT_DIR) {
      mkdirSync(process.env.TV_SCREENSHOT_DIR, { recursive: true });
      await runPy(desktop, "xshot.py", [join(process.env.TV_SCREENSHOT_DIR, "web-process-error-page.png")]);
    }
    assert.ok(accent >= 1000, `the error page's button is shown (${accent} pixels)`);
    assert.deepEqual(await screen.spots(desktop, "Probe"), Array(7).fill([0x10, 0x20, 0x30]));
    assert.equal(reports().length, 3, "the page is not loaded again by itself");
    // The link is the page's only focusable element.
    await x11.pointer(desktop, 400, 300);
    await x11.tap(desktop, "Tab");
    await x11.tap(desktop, "Return");
    await reportsReach(4);
  });
});
