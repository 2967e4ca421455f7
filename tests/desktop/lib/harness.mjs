// Runs a WebKitGTK program for real: its own X server, its own session bus, temporary
// home folders, and a WebKitWebDriver session that executes script in the program's page.
// Every process started here is stopped by its own pid.
import { spawn } from "node:child_process";
import { mkdtempSync, readdirSync, readlinkSync, rmSync, mkdirSync } from "node:fs";
import { connect, createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";

export function freePort() {
  return new Promise((resolve, reject) => {
    const s = createServer();
    s.unref();
    s.on("error", reject);
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// Whether something listens on the loopback port.
export function portOpen(port) {
  return new Promise((resolve) => {
    const s = connect(port, "127.0.0.1");
    s.once("connect", () => (s.destroy(), resolve(true)));
    s.once("error", () => resolve(false));
  });
}

// The processes whose executable is this file (a replaced one reads "(deleted)").
export function processesOf(file) {
  const out = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      if (readlinkSync(`/proc/${name}/exe`) === file) out.push(Number(name));
    } catch {
      // gone, or not ours to read
    }
  }
  return out;
}

function readFirstLine(stream, timeoutMs, what) {
  return new Promise((resolve, reject) => {
    let buf = "";
    const timer = setTimeout(() => reject(new Error(`${what}: no answer in ${timeoutMs} ms`)), timeoutMs);
    stream.on("data", (d) => {
      buf += d.toString();
      const nl = buf.indexOf("\n");
      if (nl >= 0) {
        clearTimeout(timer);
        resolve(buf.slice(0, nl).trim());
      }
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function stop(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const t = setTimeout(() => {
      try { process.kill(child.pid, "SIGKILL"); } catch {}
    }, 3000);
    child.once("exit", () => {
      clearTimeout(t);
      resolve();
    });
    try { process.kill(child.pid, "SIGTERM"); } catch { resolve(); }
  });
}

// An X server and a session bus of our own, and a home that nothing else uses.
export class Desktop {
  static async start() {
    const d = new Desktop();
    d.home = mkdtempSync(join(tmpdir(), "tv-desktop-"));
    for (const sub of ["data", "cache", "config", "state", "run"]) mkdirSync(join(d.home, sub), { mode: 0o700 });
    d.xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1400x900x24", "-nolisten", "tcp"], {
      stdio: ["ignore", "ignore", "ignore", "pipe"],
    });
    d.display = ":" + (await readFirstLine(d.xvfb.stdio[3], 10000, "Xvfb"));
    d.dbus = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], {
      stdio: ["ignore", "pipe", "ignore"],
      env: { ...process.env, DISPLAY: d.display },
    });
    d.busAddress = await readFirstLine(d.dbus.stdout, 10000, "dbus-daemon");
    return d;
  }

  env(extra = {}) {
    return {
      PATH: process.env.PATH,
      LANG: "C.UTF-8",
      DISPLAY: this.display,
      DBUS_SESSION_BUS_ADDRESS: this.busAddress,
      HOME: this.home,
      XDG_DATA_HOME: join(this.home, "data"),
      XDG_CACHE_HOME: join(this.home, "cache"),
      XDG_CONFIG_HOME: join(this.home, "config"),
      XDG_STATE_HOME: join(this.home, "state"),
      XDG_RUNTIME_DIR: join(this.home, "run"),
      TMPDIR: this.home,
      NO_AT_BRIDGE: "1",
      WEBKIT_DISABLE_COMPOSITING_MODE: "1",
      ...extra,
    };
  }

  async close() {
    await stop(this.dbus);
    await stop(this.xvfb);
    rmSync(this.home, { recursive: true, force: true });
  }
}

// A WebDriver session on the program: the program is started by WebKitWebDriver with
// "--automation", the one argument that lets automation drive it.
export class Program {
  static async start(desktop, binary, { args = [], env = {} } = {}) {
    const p = new Program();
    p.desktop = desktop;
    p.port = await freePort();
    p.output = "";
    p.driver = spawn("WebKitWebDriver", [`--port=${p.port}`, "--host=127.0.0.1"], {
      stdio: ["ignore", "pipe", "pipe"],
      env: desktop.env(env),
    });
    p.driver.stdout.on("data", (d) => (p.output += d));
    p.driver.stderr.on("data", (d) => (p.output += d));
    p.base = `http://127.0.0.1:${p.port}`;
    for (let i = 0; ; i++) {
      try {
        const r = await fetch(`${p.base}/status`);
        if (r.ok) break;
      } catch {}
      if (i > 100) throw new Error("WebKitWebDriver did not start:\n" + p.output);
      await sleep(50);
    }
    const caps = {
      capabilities: {
        alwaysMatch: {
          "webkitgtk:browserOptions": { binary, args: ["--automation", ...args] },
        },
      },
    };
    const res = await p.request("POST", "/session", caps);
    p.session = res.sessionId;
    return p;
  }

  async request(method, path, body) {
    const r = await fetch(this.base + path, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await r.json();
    if (!r.ok) {
      const v = json.value || {};
      throw new Error(`WebDriver ${method} ${path}: ${v.error} ${v.message}\n${this.output}`);
    }
    return json.value;
  }

  // Runs an async function body in the page: `body` gets `args` and must return a value
  // (JSON). Rejections come back as {__error: text}.
  async run(body, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      const args = Array.prototype.slice.call(arguments, 0, -1);
      (async (...args) => { ${body} })(...args).then(
        (v) => done({ ok: v === undefined ? null : v }),
        (e) => done({ __error: String(e && e.message !== undefined ? e.message : e) }));`;
    const v = await this.request("POST", `/session/${this.session}/execute/async`, { script, args });
    return v;
  }

  async value(body, ...args) {
    const v = await this.run(body, ...args);
    if (v && "__error" in v) throw new Error("page script failed: " + v.__error);
    return v.ok;
  }

  async waitFor(body, { timeoutMs = 10000 } = {}) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      const v = await this.run(body).catch(() => ({ ok: false }));
      if (v && v.ok) return v.ok;
      if (Date.now() > end) throw new Error("timed out waiting for: " + body);
      await sleep(100);
    }
  }

  async screenshot() {
    return Buffer.from(await this.request("GET", `/session/${this.session}/screenshot`), "base64");
  }

  async setTimeouts(script) {
    await this.request("POST", `/session/${this.session}/timeouts`, { script });
  }

  async close() {
    if (this.session) await this.request("DELETE", `/session/${this.session}`).catch(() => {});
    await stop(this.driver);
  }
}

// Runs the program without WebDriver, for launches that end on their own (hand-over).
export function launch(desktop, binary, args = [], env = {}) {
  const child = spawn(binary, args, { stdio: ["ignore", "pipe", "pipe"], env: desktop.env(env) });
  let out = "";
  child.stdout.on("data", (d) => (out += d));
  child.stderr.on("data", (d) => (out += d));
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal, out })));
  return { child, exited, stop: () => stop(child), output: () => out };
}

export const paths = {
  program: process.env.TV_PROGRAM,
  probe: process.env.TV_PROBE,
  webDist: process.env.TV_WEB_DIST,
};
