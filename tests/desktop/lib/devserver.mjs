// The local stand-in service for tests: started on a free port with its control API, in a
// data folder of the test's own, stopped by its pid.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";

const root = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "..", "devserver");

export async function startDevserver(env = {}) {
  const data = mkdtempSync(join(tmpdir(), "tv-devserver-"));
  const child = spawn("npm", ["start", "--silent"], {
    cwd: root,
    detached: true, // its own process group: npm, tsx and node stop together
    stdio: ["ignore", "pipe", "pipe"],
    env: { ...process.env, DEVSERVER_PORT: "0", DEVSERVER_TEST: "1", DEVSERVER_DATA: data, DEVSERVER_DEMO_PASSWORD: "demo-pass-1", ...env },
  });
  let out = "";
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("devserver did not start:\n" + out)), 60000);
    const onData = (d) => {
      out += d;
      const m = /devserver listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    };
    child.stdout.on("data", onData);
    child.stderr.on("data", onData);
    child.on("exit", (code) => reject(new Error(`devserver exited with ${code}:\n${out}`)));
  });
  const control = async (path, body) => {
    const r = await fetch(url + path, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(body ?? {}) });
    return r.json().catch(() => null);
  };
  const stop = async () => {
    try { process.kill(-child.pid, "SIGTERM"); } catch {}
    await new Promise((r) => (child.exitCode !== null ? r() : child.once("exit", r)));
    rmSync(data, { recursive: true, force: true });
  };
  return { url, control, stop, output: () => out };
}
