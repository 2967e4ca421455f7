// The update prompt in the real program against the stand-in update server: the card and the
// one desktop notification for a newer signed release, installation with progress and the
// restart into the new version, and a tampered package refused with the updater's text.
// It runs the update-test builds (tests/desktop/update_variant): an installed 1.0.3 and its
// release 1.0.4, which trust a signing key of the build folder and ask a fixed local port.
// The installed copy is an AppImage in a temporary folder, so that installing replaces only
// that copy.
import { test, before, after, describe } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, realpathSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { Desktop, Program, paths, processesOf } from "./lib/harness.mjs";
import { startDevserver } from "./lib/devserver.mjs";
import { PyService } from "./lib/pyservice.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const configFile = paths.program ? join(dirname(paths.program), "update-test", "update-test.json") : "";
const config = configFile && existsSync(configFile) ? JSON.parse(readFileSync(configFile, "utf8")) : null;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const sha256 = (file) => createHash("sha256").update(readFileSync(file)).digest("hex");
const NOTES = "- A\n- B; C";

let work, devData, devserver, desktop, notifications, program;
let appimage, pkg, pkgSig, tampered, older;

// The trusted comment a release publisher writes: the file and the version it signs.
const releaseComment = (file, version) => `timestamp:${Math.floor(Date.now() / 1000)}\tfile:${basename(file)}\tversion:${version}`;

// A build marked as an AppImage (the type-2 magic in the ELF header's padding), signed with
// the build folder's test key as the release of that version.
function makeRelease(build, file, version) {
  const bytes = readFileSync(build);
  bytes.write("AI\u0002", 8, "latin1");
  writeFileSync(file, bytes, { mode: 0o755 });
  const r = spawnSync("minisign", ["-S", "-s", config.secretKey, "-m", file, "-x", `${file}.minisig`, "-t", releaseComment(file, version)], {
    encoding: "utf8",
  });
  assert.equal(r.status, 0, r.stderr);
  return bytes;
}

function makePackages() {
  pkg = join(work, "release-1.0.4.AppImage");
  const bytes = makeRelease(config.new, pkg, config.newVersion);
  pkgSig = `${pkg}.minisig`;
  // Published under the genuine package's name, with its signature.
  mkdirSync(join(work, "tampered"));
  tampered = join(work, "tampered", basename(pkg));
  const bad = Buffer.from(bytes);
  bad[bad.length >> 1] ^= 0xff;
  writeFileSync(tampered, bad, { mode: 0o755 });
  older = join(work, `release-${config.oldVersion}.AppImage`);
  makeRelease(config.old, older, config.oldVersion);
}

function publish(file) {
  const r = spawnSync(
    "npm",
    ["run", "--silent", "publish-release", "--", "--version", config.newVersion, "--package", file, "--signature-file", pkgSig, `--notes=${NOTES}`],
    {
      cwd: join(here, "..", "..", "devserver"),
      env: { ...process.env, DEVSERVER_DATA: devData, DEVSERVER_PORT: String(config.port) },
      encoding: "utf8",
    },
  );
  assert.equal(r.status, 0, r.stderr + r.stdout);
}

// Put in place by a rename: a copy that still ends cannot be written over.
function installOld() {
  const staged = `${appimage}.new`;
  copyFileSync(config.old, staged);
  chmodSync(staged, 0o755);
  renameSync(staged, appimage);
}

async function waitGone(pid) {
  for (let i = 0; i < 100 && existsSync(`/proc/${pid}`); i++) await sleep(100);
}

const notified = () => notifications.events.filter((e) => e.notify).map((e) => e.notify);

// The page's own texts, in Russian: the test desktop's locale would choose English.
async function startProgram() {
  program = await Program.start(desktop, appimage, { env: { APPIMAGE: appimage } });
  await program.waitFor(`return !!window.__WV_IPC__ && document.readyState === "complete";`);
  const reloaded = await program.value(`if (localStorage.getItem("tv-lang") === "ru") return false;
    localStorage.setItem("tv-lang", "ru");
    window.__before = true;
    setTimeout(() => location.reload(), 0);
    return true;`);
  if (reloaded)
    await program.waitFor(`return !window.__before && !!window.__WV_IPC__ && document.readyState === "complete";`);
}

async function stopProgram() {
  await program?.close();
  program = undefined;
  for (const pid of processesOf(appimage)) {
    try {
      process.kill(pid, "SIGTERM");
    } catch {}
    await waitGone(pid);
  }
}

const card = `const c = document.querySelector('[data-testid="update-banner"]');
  return c && { title: c.querySelector("strong").textContent,
                lines: [...c.querySelectorAll("li")].map((li) => li.textContent.replace("•", "").trim()),
                status: c.querySelector('[data-testid="update-status"]')?.textContent ?? null,
                disabled: c.querySelector('[data-testid="update-now"]').disabled };`;

describe("update prompt", { skip: config ? false : "the update-test builds are missing" }, () => {
  before(async () => {
    work = realpathSync(mkdtempSync(join(tmpdir(), "tv-update-")));
    devData = mkdtempSync(join(tmpdir(), "tv-update-server-"));
    appimage = join(work, "app", "TovrinVyre.AppImage");
    mkdirSync(dirname(appimage));
    makePackages();
    devserver = await startDevserver({ DEVSERVER_PORT: String(config.port), DEVSERVER_DATA: devData });
    publish(pkg);
    desktop = await Desktop.start();
    notifications = await PyService.start(desktop, "notify_server.py");
    installOld();
  });

  after(async () => {
    await stopProgram();
    await notifications?.stop();
    await desktop?.close();
    await devserver?.stop();
    if (work) rmSync(work, { recursive: true, force: true });
    if (devData) rmSync(devData, { recursive: true, force: true });
  });

  test("a newer signed release shows the card about 4 s after the start, and one notification", async () => {
    await startProgram();
    // Page time of the card's first appearance.
    await program.value(`window.__cardAt = document.querySelector('[data-testid="update-banner"]') ? performance.now() : null;
      new MutationObserver(() => {
        if (window.__cardAt === null && document.querySelector('[data-testid="update-banner"]')) window.__cardAt = performance.now();
      }).observe(document.body, { subtree: true, childList: true });`);
    const shown = await program.waitFor(card, { timeoutMs: 20000 });
    const at = await program.value(`return window.__cardAt;`);
    assert.ok(at >= 4000 && at < 12000, `card after ${at} ms of page time`);
    assert.deepEqual(shown, { title: "Доступна новая версия 1.0.4", lines: ["A", "B", "C"], status: null, disabled: false });

    const first = await notifications.waitFor((e) => e.notify);
    assert.equal(first.notify.summary, "Tovrin Vyre: доступна новая версия 1.0.4");
    assert.equal(first.notify.body, "A · B; C");
    await sleep(2000);
    assert.equal(notified().length, 1);
  });

  test("'Обновить' shows progress, installs, and the program restarts into 1.0.4", async () => {
    const [running] = processesOf(appimage);
    assert.ok(running, "the installed copy runs");
    await program.value(`window.__statuses = [];
      new MutationObserver(() => {
        const s = document.querySelector('[data-testid="update-status"]')?.textContent;
        if (s && s !== window.__statuses.at(-1)) window.__statuses.push(s);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
      document.querySelector('[data-testid="update-now"]').click();`);
    // The page lives until the restart; the last answer it gave holds what it showed.
    let statuses = [];
    for (let i = 0; i < 300; i++) {
      const r = await program.run(`return window.__statuses;`).catch(() => null);
      if (!r || "__error" in r) break;
      statuses = r.ok;
      await sleep(20);
    }
    assert.ok(statuses.some((s) => /^Загрузка… \d+%$/.test(s)), JSON.stringify(statuses));
    assert.ok(!statuses.some((s) => s.startsWith("Не удалось")), JSON.stringify(statuses));

    // The old process ends and the installed copy starts again, now the release's bytes.
    let next;
    for (let i = 0; i < 300 && !next; i++) {
      next = processesOf(appimage).find((pid) => pid !== running);
      if (!next) await sleep(100);
    }
    assert.ok(next, "the program started again from the installed copy");
    assert.equal(existsSync(`/proc/${running}`), false, "the old process has ended");
    assert.equal(sha256(appimage), sha256(pkg));

    // Looked at through automation of its own: stop the restarted copy, start it again.
    await stopProgram();
    await startProgram();
    assert.equal(await program.value(`return await window.__WV_IPC__.invoke("plugin:app|version");`), "1.0.4");
    await sleep(6000);
    assert.equal(await program.value(card), null, "nothing newer than 1.0.4 is offered");
    assert.equal(notified().length, 1);
  });

  test("a tampered package shows 'Не удалось обновить: ' with the updater's text", async () => {
    await stopProgram();
    installOld();
    publish(tampered);
    await startProgram();
    await program.waitFor(card, { timeoutMs: 20000 });
    await program.value(`document.querySelector('[data-testid="update-now"]').click();`);
    const failed = await program.waitFor(`const c = (${"() => {" + card + "}"})(); return c && c.status && c.status.startsWith("Не удалось") && c;`, {
      timeoutMs: 60000,
    });
    assert.equal(failed.status, "Не удалось обновить: The signature verification failed");
    assert.equal(failed.disabled, false, "'Обновить' can be pressed again");
    assert.equal(sha256(appimage), sha256(config.old), "nothing was installed");
    // The same release after a restart: the card again, no second notification.
    assert.equal(notified().length, 1);
  });

  // An update endpoint that lies: it offers 1.0.5 and serves the genuine, signed 1.0.3. The
  // publisher refuses to write such a manifest, so the test writes it by hand.
  test("an older signed package offered as 1.0.5 is refused and nothing is replaced", async () => {
    await stopProgram();
    installOld();
    const updates = join(devData, "updates");
    copyFileSync(older, join(updates, basename(older)));
    const latest = {
      version: "1.0.5",
      notes: "- A",
      pub_date: "2025-07-01T00:00:00Z",
      platforms: {
        "linux-x86_64": {
          url: `http://127.0.0.1:${config.port}/updates/${basename(older)}`,
          signature: readFileSync(`${older}.minisig`, "utf8").trim(),
        },
      },
    };
    writeFileSync(join(updates, ".latest.json.new"), JSON.stringify(latest));
    renameSync(join(updates, ".latest.json.new"), join(updates, "latest.json"));
    await startProgram();
    const shown = await program.waitFor(card, { timeoutMs: 20000 });
    assert.equal(shown.title, "Доступна новая версия 1.0.5");
    await program.value(`document.querySelector('[data-testid="update-now"]').click();`);
    const failed = await program.waitFor(`const c = (${"() => {" + card + "}"})(); return c && c.status && c.status.startsWith("Не удалось") && c;`, {
      timeoutMs: 60000,
    });
    assert.equal(failed.status, "Не удалось обновить: Подпись пакета не подтверждает предложенную версию");
    assert.equal(failed.disabled, false, "'Обновить' can be pressed again");
    if (process.env.TV_SCREENSHOT_DIR) writeFileSync(join(process.env.TV_SCREENSHOT_DIR, "update-rollback-refused.png"), await program.screenshot());
    assert.equal(sha256(appimage), sha256(config.old), "nothing was installed");
    const left = readdirSync(dirname(appimage));
    assert.deepEqual(left, [basename(appimage)]);
  });
});
