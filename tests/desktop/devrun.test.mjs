// The README's first command, as a newcomer runs it: tools/dev.sh builds the program, starts
// the stand-in service, says how to sign in, starts the program once the service is ready,
// and leaves nothing running when the program ends or when it is interrupted.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { Desktop, paths, portOpen as portOpenAt } from "./lib/harness.mjs";
import { Panel, panel } from "./lib/tray.mjs";

const root = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
const PORT = 8790; // what the default build asks
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const portOpen = () => portOpenAt(PORT);
let desktop, watcher;

// Processes whose environment names this data folder: the stand-in service dev.sh started.
function processesWith(marker) {
  const found = [];
  for (const pid of readdirSync("/proc").filter((d) => /^\d+$/.test(d))) {
    try {
      if (readFileSync(`/proc/${pid}/environ`, "latin1").includes(marker)) found.push(Number(pid));
    } catch {}
  }
  return found;
}

function startDev(data) {
  const child = spawn(join(root, "tools", "dev.sh"), [], {
    cwd: root,
    stdio: ["ignore", "pipe", "pipe"],
    env: desktop.env({ TV_BUILD_DIR: dirname(paths.program), DEVSERVER_DATA: data, DEVSERVER_DEMO_PASSWORD: "" }),
  });
  const run = { child, out: "" };
  child.stdout.on("data", (d) => (run.out += d));
  child.stderr.on("data", (d) => (run.out += d));
  run.exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
  return run;
}

async function waitForOutput(run, re, ms = 120000) {
  const end = Date.now() + ms;
  while (!re.test(run.out)) {
    if (Date.now() > end || run.child.exitCode !== null) throw new Error(`no ${re} in:\n${run.out}`);
    await sleep(100);
  }
}

async function assertAllGone(data) {
  const end = Date.now() + 10000;
  while ((await portOpen()) || processesWith(`DEVSERVER_DATA=${data}`).length > 0) {
    if (Date.now() > end) break;
    await sleep(100);
  }
  assert.equal(await portOpen(), false, "the stand-in service's port is free");
  assert.deepEqual(processesWith(`DEVSERVER_DATA=${data}`), [], "no process of the run is left");
}

before(async () => {
  desktop = await Desktop.start();
  watcher = await Panel.start(desktop);
});

after(async () => {
  await watcher?.stop();
  await desktop?.close();
});

const busy = await portOpen();

test("the dev run prints the sign-in, and the tray's quit stops everything it started", { skip: busy && `port ${PORT} is in use` }, async () => {
  const data = mkdtempSync(join(tmpdir(), "tv-devrun-"));
  const run = startDev(data);
  try {
    await waitForOutput(run, /sign in as demo@tovrin\.test \(or demo\) with password \S+/);
    assert.match(run.out, /stand-in service ready on http:\/\/127\.0\.0\.1:8790/);
    assert.match(run.out, /sign in as friend@tovrin\.test/);
    // The service answered /readyz before the program was started.
    assert.ok(run.out.indexOf("ready on") < run.out.indexOf("sign in as"));
    const item = await watcher.registered({ timeoutMs: 30000 });
    assert.deepEqual(await panel(desktop, "click", item, 4), { ok: true });
    const { code } = await run.exited;
    assert.equal(code, 0, run.out);
    await assertAllGone(data);
  } finally {
    run.child.kill("SIGKILL");
    for (const pid of processesWith(`DEVSERVER_DATA=${data}`)) process.kill(pid, "SIGKILL");
    rmSync(data, { recursive: true, force: true });
  }
});

test("Ctrl-C stops the program and the stand-in service", { skip: busy && `port ${PORT} is in use` }, async () => {
  const data = mkdtempSync(join(tmpdir(), "tv-devrun-"));
  const run = startDev(data);
  try {
    await waitForOutput(run, /sign in as demo@tovrin\.test/);
    await watcher.registered({ timeoutMs: 30000 });
    run.child.kill("SIGINT");
    const { code } = await run.exited;
    assert.equal(code, 130);
    await assertAllGone(data);
    // A second run finds the port free and starts again.
    const again = startDev(data);
    try {
      await waitForOutput(again, /stand-in service ready on/);
      again.child.kill("SIGTERM");
      await again.exited;
    } finally {
      again.child.kill("SIGKILL");
    }
    await assertAllGone(data);
  } finally {
    run.child.kill("SIGKILL");
    for (const pid of processesWith(`DEVSERVER_DATA=${data}`)) process.kill(pid, "SIGKILL");
    rmSync(data, { recursive: true, force: true });
  }
});
