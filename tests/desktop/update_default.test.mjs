// The default build installs an update that the stand-in service publishes: the build trusts
// the development key made in its build folder, and the service's publisher signs with it.
// The installed copy is the default build as an AppImage in a temporary folder; the release is
// the update-test build of 1.0.4.
import { test, before, after, describe } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { Desktop, Program, paths, portOpen, processesOf } from "./lib/harness.mjs";
import { startDevserver } from "./lib/devserver.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const build = paths.program ? dirname(paths.program) : "";
const devKey = join(build, "dev-update-key", "update.key");
const release = join(build, "update-test", "tovrin-vyre-1.0.4");
const PORT = 8790; // the default build's update endpoints
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const sha256 = (file) => createHash("sha256").update(readFileSync(file)).digest("hex");

const missing = !existsSync(devKey) ? "the build made no development key" : !existsSync(release) ? "the update-test builds are missing" : false;
const skip = missing || ((await portOpen(PORT)) && `port ${PORT} is in use`);

describe("update in a default build", { skip }, () => {
  let work, devData, devserver, desktop, program, appimage, pkg;

  before(async () => {
    work = realpathSync(mkdtempSync(join(tmpdir(), "tv-update-default-")));
    devData = mkdtempSync(join(tmpdir(), "tv-update-default-server-"));
    appimage = join(work, "app", "TovrinVyre.AppImage");
    mkdirSync(dirname(appimage));
    copyFileSync(paths.program, appimage);
    chmodSync(appimage, 0o755);
    // The release, marked as an AppImage (the type-2 magic in the ELF header's padding).
    pkg = join(work, "TovrinVyre-1.0.4.AppImage");
    const bytes = readFileSync(release);
    bytes.write("AI\u0002", 8, "latin1");
    writeFileSync(pkg, bytes, { mode: 0o755 });
    devserver = await startDevserver({ DEVSERVER_PORT: String(PORT), DEVSERVER_DATA: devData });
    // What a developer runs: the publisher signs with the build's development key.
    const r = spawnSync(
      "npm",
      ["run", "--silent", "publish-release", "--", "--version", "1.0.4", "--package", pkg, "--secret-key", devKey, "--notes=- Новое"],
      { cwd: join(here, "..", "..", "devserver"), env: { ...process.env, DEVSERVER_DATA: devData, DEVSERVER_PORT: String(PORT) }, encoding: "utf8" },
    );
    assert.equal(r.status, 0, r.stderr + r.stdout);
    desktop = await Desktop.start();
  });

  after(async () => {
    await program?.close();
    for (const pid of processesOf(appimage)) {
      try {
        process.kill(pid, "SIGTERM");
      } catch {}
    }
    await desktop?.close();
    await devserver?.stop();
    if (work) rmSync(work, { recursive: true, force: true });
    if (devData) rmSync(devData, { recursive: true, force: true });
  });

  test("the card offers 1.0.4, and 'Обновить' installs it and restarts into it", async () => {
    program = await Program.start(desktop, appimage, { env: { APPIMAGE: appimage } });
    await program.waitFor(`return !!window.__WV_IPC__ && document.readyState === "complete";`);
    const offered = await program.waitFor(
      `const c = document.querySelector('[data-testid="update-banner"]'); return c && c.querySelector("strong").textContent;`,
      { timeoutMs: 20000 },
    );
    assert.match(offered, /1\.0\.4/);
    const [running] = processesOf(appimage);
    assert.ok(running, "the installed copy runs");
    await program.value(`document.querySelector('[data-testid="update-now"]').click();`);
    let next;
    for (let i = 0; i < 600 && !next; i++) {
      next = processesOf(appimage).find((pid) => pid !== running);
      if (!next) await sleep(100);
    }
    assert.ok(next, "the program started again from the installed copy");
    assert.equal(sha256(appimage), sha256(pkg), "the installed copy is the release");
  });
});
