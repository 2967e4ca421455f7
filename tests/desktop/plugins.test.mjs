// The framework's desktop plugins in a real session, through the probe program started
// with --desktop: notifications to a notification server on the test's bus, the XDG
// autostart entry, the deep-link registration with the desktop, and global shortcuts as
// X key grabs pressed through XTest.
import { test, before, after, describe } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { copyFileSync, existsSync, lstatSync, mkdirSync, readFileSync, symlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { Desktop, Program, paths } from "./lib/harness.mjs";
import { PyService, x11 } from "./lib/pyservice.mjs";

let desktop, probe, probePath;

const invoke = (cmd, args = {}) => probe.run(`return await window.__WV_IPC__.invoke(args[0], args[1]);`, cmd, args);

function run(desktop, file, args) {
  return new Promise((resolve) => {
    execFile(file, args, { env: desktop.env(), timeout: 15000 }, (err, stdout, stderr) =>
      resolve({ code: err ? err.code : 0, stdout, stderr }),
    );
  });
}

before(async () => {
  desktop = await Desktop.start();
  // From a folder whose name needs quoting in a desktop entry.
  const dir = join(desktop.home, "my probe's dir");
  mkdirSync(dir);
  probePath = join(dir, "fw_probe");
  copyFileSync(paths.probe, probePath);
  probe = await Program.start(desktop, probePath, { args: ["--desktop"] });
  await probe.waitFor(`return !!window.__WV_IPC__ && document.readyState === "complete";`);
});

after(async () => {
  await probe?.close();
  await desktop?.close();
});

describe("notifications", () => {
  let server;
  before(async () => {
    server = await PyService.start(desktop, "notify_server.py");
  });
  after(() => server?.stop());

  test("title and body reach the server with their markup escaped", async () => {
    const r = await invoke("plugin:notification|notify", {
      options: { title: "<b>Tom & Jerry</b>", body: "1 < 2 > 0 & <a href='x'>link</a>" },
    });
    assert.deepEqual(r, { ok: null });
    const got = (await server.waitFor((e) => e.notify)).notify;
    assert.equal(got.summary, "&lt;b&gt;Tom &amp; Jerry&lt;/b&gt;");
    assert.equal(got.body, "1 &lt; 2 &gt; 0 &amp; &lt;a href='x'&gt;link&lt;/a&gt;");
    assert.equal(got.appName, "Probe");
    assert.equal(got.appIcon, "");
    assert.equal(got.replacesId, 0);
    assert.equal(got.expireTimeout, -1);
  });

  test("show takes the same options; a body and an icon are optional", async () => {
    const from = server.events.length;
    assert.deepEqual(await invoke("plugin:notification|show", { options: { title: "Only a title", icon: "dialog-information" } }), { ok: null });
    const got = (await server.waitFor((e) => e.notify, { after: from })).notify;
    assert.deepEqual([got.summary, got.body, got.appIcon], ["Only a title", "", "dialog-information"]);
  });

  test("permission questions are answered granted; bad options and other commands are refused", async () => {
    const cases = [
      ["plugin:notification|is_permission_granted", {}, { ok: true }],
      ["plugin:notification|request_permission", {}, { ok: "granted" }],
      ["plugin:notification|permission_state", {}, { ok: "granted" }],
      ["plugin:notification|notify", { options: { body: "no title" } }, { __error: "invalid args `options` for command `notify`: a title text is required" }],
      ["plugin:notification|notify", { options: { title: "t", body: 5 } }, { __error: "invalid args `options` for command `notify`: `body` must be a text" }],
      ["plugin:notification|cancel", {}, { __error: "Command plugin:notification|cancel not supported" }],
    ];
    for (const [cmd, args, want] of cases) assert.deepEqual(await invoke(cmd, args), want, cmd);
  });

  test("without a notification server the call fails and says why", async () => {
    await server.stop();
    const r = await invoke("plugin:notification|notify", { options: { title: "t" } });
    assert.match(r.__error, /^cannot show the notification: /);
  });
});

describe("autostart", () => {
  const entry = () => join(desktop.home, "config", "autostart", "org.framework.probe.desktop");

  test("enable writes an XDG autostart entry that runs this program with --autostart", async () => {
    assert.deepEqual(await invoke("plugin:autostart|is_enabled"), { ok: false });
    assert.deepEqual(await invoke("plugin:autostart|enable"), { ok: null });
    assert.deepEqual(await invoke("plugin:autostart|is_enabled"), { ok: true });
    const text = readFileSync(entry(), "utf8");
    assert.match(text, /^\[Desktop Entry\]\nType=Application\n/);
    assert.match(text, /\nName=Probe\n/);
    // GLib's own desktop-entry reader turns the Exec line back into the argument vector.
    const { stdout } = await run(desktop, "/usr/bin/python3", [
      "-c",
      `import sys, json
from gi.repository import Gio, GLib
info = Gio.DesktopAppInfo.new_from_filename(sys.argv[1])
print(json.dumps(GLib.shell_parse_argv(info.get_commandline())[1]))`,
      entry(),
    ]);
    assert.deepEqual(JSON.parse(stdout), [probePath, "--autostart"]);
  });

  test("disable removes the entry, and removing it twice is fine", async () => {
    assert.deepEqual(await invoke("plugin:autostart|disable"), { ok: null });
    assert.equal(existsSync(entry()), false);
    assert.deepEqual(await invoke("plugin:autostart|is_enabled"), { ok: false });
    assert.deepEqual(await invoke("plugin:autostart|disable"), { ok: null });
  });

  test("a link in the entry's place is replaced, never written through", async () => {
    const victim = join(desktop.home, "victim.txt");
    writeFileSync(victim, "keep me");
    symlinkSync(victim, entry());
    assert.deepEqual(await invoke("plugin:autostart|is_enabled"), { ok: false });
    assert.deepEqual(await invoke("plugin:autostart|enable"), { ok: null });
    assert.equal(readFileSync(victim, "utf8"), "keep me");
    assert.equal(lstatSync(entry()).isSymbolicLink(), false);
    await invoke("plugin:autostart|disable");
  });
});

describe("deep links", () => {
  const handler = "org.framework.probe-handler.desktop";

  test("the scheme is registered with the desktop at setup", async () => {
    const entry = readFileSync(join(desktop.home, "data", "applications", handler), "utf8");
    assert.match(entry, /\nNoDisplay=true\n/);
    assert.match(entry, /\nMimeType=x-scheme-handler\/fwprobe;\n/);
    assert.ok(entry.includes(`\nExec="${probePath}" %u\n`), entry);
    const list = readFileSync(join(desktop.home, "config", "mimeapps.list"), "utf8");
    assert.equal(list, `[Default Applications]\nx-scheme-handler/fwprobe=${handler}\n`);
    // The desktop's own lookup agrees.
    const { stdout } = await run(desktop, "/usr/bin/python3", [
      "-c",
      "from gi.repository import Gio; print(Gio.AppInfo.get_default_for_uri_scheme('fwprobe').get_id())",
    ]);
    assert.equal(stdout.trim(), handler);
  });

  test("a link opened on the desktop starts the program, which hands it to the running one", async () => {
    await probe.value(`
      window.__links = [];
      const handler = window.__WV_IPC__.transformCallback((e) => window.__links.push(e.payload));
      await window.__WV_IPC__.invoke("plugin:event|listen", { event: "deep-link://new-url", target: { kind: "Any" }, handler });`);
    const opened = await run(desktop, "gio", ["open", "fwprobe://invite/ABC"]);
    assert.equal(opened.code, 0, opened.stderr);
    const links = await probe.waitFor(`return window.__links.length > 0 && window.__links;`, { timeoutMs: 20000 });
    assert.deepEqual(links, [["fwprobe://invite/ABC"]]);
    assert.deepEqual(await invoke("plugin:deep-link|get_current"), { ok: ["fwprobe://invite/ABC"] });
  });
});

describe("hand-over", () => {
  test("arguments and a working folder that are not UTF-8 reach the running instance byte for byte", async () => {
    await probe.value(`
      window.__second = [];
      const handler = window.__WV_IPC__.transformCallback((e) => window.__second.push(e.payload));
      await window.__WV_IPC__.invoke("plugin:event|listen", { event: "probe://second-bytes", target: { kind: "Any" }, handler });`);
    // The shell makes the bytes: a JavaScript string cannot hold them. 0xff and a lone
    // continuation byte are never UTF-8; "é" in Latin-1 is one byte 0xe9.
    const script = `mkdir -p "$(printf 'dir-\\377')" && cd "$(printf 'dir-\\377')" &&
      exec "$1" --desktop "$(printf 'a\\377b')" "$(printf '\\200')" "$(printf 'caf\\351')" plain`;
    const second = await run(desktop, "/bin/sh", ["-c", `cd '${desktop.home}' && ${script}`, "sh", probePath]);
    assert.equal(second.code, 0, second.stderr);
    assert.doesNotMatch(second.stdout + second.stderr, /CRITICAL|WARNING|hand-over failed/);
    const got = await probe.waitFor(`return window.__second.length > 0 && window.__second[0];`);
    const hex = (s) => Buffer.from(s, "latin1").toString("hex");
    assert.deepEqual(got, {
      argv: [hex(probePath), hex("--desktop"), hex("a\xffb"), hex("\x80"), hex("caf\xe9"), hex("plain")],
      cwd: hex(join(desktop.home, "dir-\xff")),
    });
  });

  test("to a running instance that only takes text, they arrive repaired, none dropped", async () => {
    const other = await Desktop.start();
    const earlier = await PyService.start(other, "text_instance.py", ["org.framework.probe"]);
    try {
      const second = await run(other, "/bin/sh", ["-c", `exec "$1" --desktop "$(printf 'a\\377b')" plain`, "sh", probePath]);
      assert.equal(second.code, 0, second.stderr);
      assert.doesNotMatch(second.stdout + second.stderr, /CRITICAL|WARNING|hand-over failed/);
      const got = await earlier.waitFor((e) => e.argv);
      assert.deepEqual(got.argv, [probePath, "--desktop", "a\ufffdb", "plain"]);
    } finally {
      await earlier.stop();
      await other.close();
    }
  });
});

describe("global shortcuts", () => {
  const listen = `
    window.__keys = [];
    window.__keyChannel = window.__WV_IPC__.transformCallback((e) => window.__keys.push(e));`;
  const keys = () => probe.value(`return window.__keys.map((e) => [e.shortcut, e.state]);`);
  const settle = () => new Promise((r) => setTimeout(r, 400));

  test("a registered shortcut reports its press and release, with Num Lock on or off", async () => {
    await probe.value(listen);
    const r = await probe.run(`return await window.__WV_IPC__.invoke("plugin:global-shortcut|register",
      { shortcuts: ["CommandOrControl+Shift+M", "Alt+F9"], handler: "__CHANNEL__:" + window.__keyChannel });`);
    assert.deepEqual(r, { ok: null });
    assert.deepEqual(await invoke("plugin:global-shortcut|is_registered", { shortcut: "ctrl+shift+m" }), { ok: true });

    await x11.keys(desktop, "Control_L", "Shift_L", "m");
    await x11.keys(desktop, "m"); // without the modifiers: not ours
    await x11.tap(desktop, "Num_Lock");
    await x11.keys(desktop, "Alt_L", "F9");
    await x11.tap(desktop, "Num_Lock");
    await settle();
    assert.deepEqual(await keys(), [
      ["CommandOrControl+Shift+M", "Pressed"],
      ["CommandOrControl+Shift+M", "Released"],
      ["Alt+F9", "Pressed"],
      ["Alt+F9", "Released"],
    ]);
    const ids = await probe.value(`return window.__keys.map((e) => e.id);`);
    assert.equal(ids[0], ids[1]);
    assert.notEqual(ids[0], ids[2]);
  });

  test("an unregistered shortcut is released and reports nothing more", async () => {
    await probe.value(`window.__keys.length = 0;`);
    assert.deepEqual(await invoke("plugin:global-shortcut|unregister", { shortcuts: ["Alt+F9"] }), { ok: null });
    assert.deepEqual(await invoke("plugin:global-shortcut|is_registered", { shortcut: "Alt+F9" }), { ok: false });
    await x11.keys(desktop, "Alt_L", "F9");
    await x11.keys(desktop, "Control_L", "Shift_L", "m");
    await settle();
    assert.deepEqual(await keys(), [
      ["CommandOrControl+Shift+M", "Pressed"],
      ["CommandOrControl+Shift+M", "Released"],
    ]);
  });

  test("bad texts and keys another program holds are refused, and nothing is left grabbed", async () => {
    const holder = await PyService.start(desktop, "x11.py", ["grab", "control,alt", "g"]);
    try {
      const reg = (shortcuts) =>
        probe.run(`return await window.__WV_IPC__.invoke("plugin:global-shortcut|register",
          { shortcuts: args[0], handler: "__CHANNEL__:" + window.__keyChannel });`, shortcuts);
      assert.deepEqual(await reg(["Ctrl+Hyper"]), { __error: 'invalid shortcut "Ctrl+Hyper": unknown key "Hyper"' });
      assert.deepEqual(await reg(["Super+F5", "Ctrl+Alt+G"]), {
        __error: 'cannot register shortcut "Ctrl+Alt+G": another program holds it',
      });
      // The first of the list was taken back when the second failed.
      assert.deepEqual(await invoke("plugin:global-shortcut|is_registered", { shortcut: "Super+F5" }), { ok: false });
      assert.deepEqual(await invoke("plugin:global-shortcut|is_registered", { shortcut: "Ctrl+Hyper" }), {
        __error: 'invalid shortcut "Ctrl+Hyper": unknown key "Hyper"',
      });
    } finally {
      await holder.stop();
    }
  });
});
