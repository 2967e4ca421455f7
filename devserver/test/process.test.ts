import assert from "node:assert/strict";
import { spawn, type ChildProcess } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, describe, it } from "node:test";
import { loadConfig, PACKAGE_DIR } from "../src/config.js";
import { tempDir } from "./helpers.js";

const dirs: string[] = [];
after(() => dirs.forEach((d) => fs.rmSync(d, { recursive: true, force: true })));

/** Starts an entry point as its own process; resolves with the first line that matches. */
function launch(entry: string, args: string[], env: Record<string, string>, line: RegExp) {
  const child = spawn(process.execPath, ["--import", "tsx", path.join(PACKAGE_DIR, "src", entry), ...args], {
    cwd: PACKAGE_DIR,
    env: { ...process.env, ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let out = "";
  const ready = new Promise<RegExpMatchArray>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no "${line}" in: ${out}`)), 20_000);
    const feed = (b: Buffer) => {
      out += b.toString();
      const m = out.match(line);
      if (m) {
        clearTimeout(timer);
        resolve(m);
      }
    };
    child.stdout.on("data", feed);
    child.stderr.on("data", feed);
    child.once("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`exited ${code}: ${out}`));
    });
  });
  return { child, ready, output: () => out };
}

function stop(child: ChildProcess): Promise<number | null> {
  return new Promise((resolve) => {
    if (child.exitCode !== null) return resolve(child.exitCode);
    child.once("exit", (code) => resolve(code));
    child.kill("SIGTERM");
  });
}

describe("processes", () => {
  it("the devserver prints its address, answers, keeps its data folder private and stops on SIGTERM", async () => {
    const data = tempDir();
    dirs.push(data);
    const p = launch("main.ts", [], { DEVSERVER_PORT: "0", DEVSERVER_DATA: data, DEVSERVER_EPOCH: "4", DEVSERVER_ROLE: "edge" }, /devserver listening on (http:\/\/127\.0\.0\.1:\d+)\n/);
    const [, url] = await p.ready;
    const r = await fetch(`${url}/readyz`);
    assert.deepEqual(await r.json(), { status: "ready", epoch: 4, role: "edge" });
    assert.equal((await fetch(`${url}/__test/state`)).status, 404, "test API off without DEVSERVER_TEST=1");
    assert.equal(fs.statSync(path.join(data, "secret.key")).mode & 0o077, 0);
    assert.equal(fs.statSync(path.join(data, "demo-accounts.json")).mode & 0o077, 0);
    const saved = JSON.parse(fs.readFileSync(path.join(data, "demo-accounts.json"), "utf8"));
    const signIn = await fetch(`${url}/api/v1/auth/tovrin`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ email: "demo", password: saved.password, app: "vyre-desktop" }),
    });
    assert.equal(signIn.status, 200, "the generated demo password signs in");
    assert.equal(await stop(p.child), 0);
  });

  it("the model server entry takes its kind and port from the command line", async () => {
    const p = launch("model-server-main.ts", ["--kind", "ollama", "--port", "0", "--models", "a,b"], {}, /model server \(ollama\) listening on (http:\/\/127\.0\.0\.1:\d+)\n/);
    const [, url] = await p.ready;
    const body = await (await fetch(`${url}/v1/models`)).json();
    assert.deepEqual(body.data.map((m: { id: string }) => m.id), ["a", "b"]);
    assert.equal(await stop(p.child), 0);
  });
});

describe("configuration", () => {
  const cases: { env: Record<string, string>; error?: RegExp; check?: (c: ReturnType<typeof loadConfig>) => void }[] = [
    { env: {}, check: (c) => assert.deepEqual([c.host, c.port, c.accessTtlSec, c.epoch, c.role, c.testApi], ["127.0.0.1", 8790, 900, 1, "primary", false]) },
    { env: { DEVSERVER_ACCESS_TTL: "5", DEVSERVER_TEST: "1" }, check: (c) => assert.deepEqual([c.accessTtlSec, c.testApi], [5, true]) },
    { env: { DEVSERVER_EPOCH: "2.5" }, check: (c) => assert.equal(c.epoch, 2.5) },
    { env: { DEVSERVER_HOST: "0.0.0.0" }, error: /loopback/ },
    { env: { DEVSERVER_HOST: "192.168.1.2" }, error: /loopback/ },
    { env: { DEVSERVER_PORT: "70000" }, error: /65535/ },
    { env: { DEVSERVER_ACCESS_TTL: "0" }, error: /DEVSERVER_ACCESS_TTL/ },
    { env: { DEVSERVER_EPOCH: "new" }, error: /DEVSERVER_EPOCH/ },
  ];
  for (const c of cases) {
    it(JSON.stringify(c.env), () => {
      if (c.error) assert.throws(() => loadConfig(c.env), c.error);
      else c.check!(loadConfig(c.env));
    });
  }
});
