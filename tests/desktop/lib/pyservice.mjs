// Test helpers written in Python (Debian's python3 with python3-dbus and python3-gi), run
// against the test desktop: long-running services that report JSON lines, and one-shots.
import { execFile, spawn } from "node:child_process";
import { fileURLToPath } from "node:url";
import { dirname, join } from "node:path";

const here = dirname(fileURLToPath(import.meta.url));
// Another python on PATH may lack the D-Bus bindings.
const python = "/usr/bin/python3";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A helper that prints one JSON object per line; `ready` is awaited when it prints one.
export class PyService {
  static async start(desktop, script, args = [], { ready = true } = {}) {
    const s = new PyService();
    s.events = [];
    s.stderr = "";
    s.child = spawn(python, [join(here, script), ...args.map(String)], {
      stdio: ["ignore", "pipe", "pipe"],
      env: desktop.env(),
    });
    let buf = "";
    s.child.stdout.on("data", (d) => {
      buf += d;
      let nl;
      while ((nl = buf.indexOf("\n")) >= 0) {
        const line = buf.slice(0, nl);
        buf = buf.slice(nl + 1);
        try {
          s.events.push(JSON.parse(line));
        } catch {
          s.events.push({ line });
        }
      }
    });
    s.child.stderr.on("data", (d) => (s.stderr += d));
    if (ready) await s.waitFor((e) => e.ready || e.line !== undefined);
    return s;
  }

  async waitFor(pred, { timeoutMs = 10000, after = 0 } = {}) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      const hit = this.events.slice(after).find(pred);
      if (hit) return hit;
      if (Date.now() > end)
        throw new Error(`${this.child.spawnargs[1]}: timed out; events: ${JSON.stringify(this.events)} ${this.stderr}`);
      await sleep(50);
    }
  }

  stop() {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return Promise.resolve();
    return new Promise((resolve) => {
      this.child.once("exit", resolve);
      process.kill(this.child.pid, "SIGTERM");
    });
  }
}

// Runs a helper to its end; resolves its standard output.
export function runPy(desktop, script, args = []) {
  return new Promise((resolve, reject) => {
    execFile(python, [join(here, script), ...args.map(String)], { env: desktop.env(), timeout: 15000 }, (err, out, errOut) => {
      if (err) return reject(new Error(`${script} ${args.join(" ")}: ${err.message}\n${errOut}`));
      resolve(out);
    });
  });
}

// The test X server through x11.py.
export const x11 = {
  keys: (desktop, ...keys) => runPy(desktop, "x11.py", ["keys", ...keys]),
  tap: (desktop, key) => runPy(desktop, "x11.py", ["tap", key]),
  pointer: (desktop, x, y) => runPy(desktop, "x11.py", ["pointer", x, y]),
  click: (desktop, x, y, ...keys) => runPy(desktop, "x11.py", ["click", x, y, ...keys]),
  drag: (desktop, x1, y1, x2, y2) => runPy(desktop, "x11.py", ["drag", x1, y1, x2, y2]),
  window: async (desktop, title) => JSON.parse(await runPy(desktop, "x11.py", ["window", title])),
};

// What the screen shows, through screen.py.
export const screen = {
  // Colours at a few points near the edges of the window titled `title`.
  spots: async (desktop, title) => JSON.parse(await runPy(desktop, "screen.py", ["now", title])).spots,
  // How many pixels of the window titled `title` have the colour "RRGGBB".
  count: async (desktop, title, colour) => JSON.parse(await runPy(desktop, "screen.py", ["count", title, colour])).count,
};
