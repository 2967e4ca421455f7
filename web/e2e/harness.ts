// What the end-to-end tests start: the built page on a static server, the devserver, small
// stand-in API servers for the probes, and Debian's chromium. Everything is stopped by its
// own handle or pid.
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import http from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type Browser, type BrowserContext } from "playwright-core";

const webRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
export const DIST = path.join(webRoot, "dist");
export const DEVSERVER_DIR = path.resolve(webRoot, "../devserver");
export const CHROMIUM = process.env.TV_CHROMIUM || "/usr/bin/chromium";

export interface Running {
  url: string;
  stop(): Promise<void>;
}

function listen(server: http.Server): Promise<string> {
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address() as AddressInfo;
      resolve(`http://127.0.0.1:${port}`);
    });
  });
}

function closer(server: http.Server): () => Promise<void> {
  return () =>
    new Promise((resolve) => {
      server.closeAllConnections();
      server.close(() => resolve());
    });
}

const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".wasm": "application/wasm",
  ".json": "application/json",
  ".mp3": "audio/mpeg",
  ".wav": "audio/x-wav",
};

/** Serves the built page; unknown paths get index.html, as the program's asset table does. */
export async function serveDist(dir = DIST): Promise<Running> {
  if (!existsSync(path.join(dir, "index.html")))
    throw new Error(`no build in ${dir}: run the build first`);
  const root = path.resolve(dir);
  const server = http.createServer((req, res) => {
    let pathname = "/";
    try {
      pathname = decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname);
    } catch {
      // a malformed path gets the page, like any unknown one
    }
    let file = path.resolve(root, `.${pathname}`);
    if (!file.startsWith(root + path.sep) || !existsSync(file) || statSync(file).isDirectory()) {
      file = path.join(root, "index.html");
    }
    res.writeHead(200, {
      "Content-Type": TYPES[path.extname(file)] ?? "application/octet-stream",
      "Cache-Control": "no-store",
    });
    res.end(readFileSync(file));
  });
  const url = await listen(server);
  return { url, stop: closer(server) };
}

export interface ReadyzStub extends Running {
  hits: number;
}

/** A stand-in API server that only answers "/readyz", after a delay. */
export async function readyzStub(answer: {
  ready?: boolean;
  epoch?: number;
  delayMs?: number;
}): Promise<ReadyzStub> {
  const server = http.createServer((req, res) => {
    const headers = {
      "Access-Control-Allow-Origin": req.headers.origin ?? "*",
      "Content-Type": "application/json",
    };
    if (!req.url?.startsWith("/readyz")) {
      res.writeHead(404, headers).end("{}");
      return;
    }
    stub.hits++;
    const body = JSON.stringify({
      status: answer.ready === false ? "starting" : "ready",
      epoch: answer.epoch ?? 1,
      role: "stub",
    });
    setTimeout(() => res.writeHead(200, headers).end(body), answer.delayMs ?? 0);
  });
  const url = await listen(server);
  const stub: ReadyzStub = { url, hits: 0, stop: closer(server) };
  return stub;
}

/** A base URL where nothing listens. */
export async function deadUrl(): Promise<string> {
  const server = http.createServer();
  const url = await listen(server);
  await closer(server)();
  return url;
}

async function freePort(): Promise<number> {
  const server = http.createServer();
  const url = await listen(server);
  await closer(server)();
  return Number(new URL(url).port);
}

export interface DevServer extends Running {
  /** A call of the test control API (or any path) from the test's side. */
  call<T = unknown>(method: string, p: string, body?: unknown, token?: string): Promise<T>;
}

export function devserverPresent(): boolean {
  return (
    existsSync(path.join(DEVSERVER_DIR, "package.json")) &&
    existsSync(path.join(DEVSERVER_DIR, "src/main.ts"))
  );
}

export async function startDevserver(): Promise<DevServer> {
  const port = await freePort();
  const data = mkdtempSync(path.join(tmpdir(), "tv-devserver-"));
  const child: ChildProcess = spawn("npm", ["start", "--silent"], {
    cwd: DEVSERVER_DIR,
    env: {
      ...process.env,
      DEVSERVER_PORT: String(port),
      DEVSERVER_TEST: "1",
      DEVSERVER_DATA: data,
      DEVSERVER_QUIET: "1",
    },
    // Its own process group, so that npm and the server under it stop together.
    detached: true,
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  child.stdout?.on("data", (b: Buffer) => (output += b.toString()));
  child.stderr?.on("data", (b: Buffer) => (output += b.toString()));
  const url = `http://127.0.0.1:${port}`;
  const stop = async () => {
    if (child.exitCode === null && child.pid) {
      const exited = new Promise((r) => child.once("exit", r));
      try {
        process.kill(-child.pid, "SIGTERM");
      } catch {
        // already gone
      }
      await Promise.race([exited, new Promise((r) => setTimeout(r, 5000))]);
      if (child.exitCode === null) {
        try {
          process.kill(-child.pid, "SIGKILL");
        } catch {
          // already gone
        }
      }
    }
    rmSync(data, { recursive: true, force: true });
  };
  const deadline = Date.now() + 30_000;
  for (;;) {
    try {
      const res = await fetch(`${url}/readyz`);
      if (res.ok) break;
    } catch {
      // not listening yet
    }
    if (child.exitCode !== null || Date.now() > deadline) {
      await stop();
      throw new Error(`devserver did not start:\n${output}`);
    }
    await new Promise((r) => setTimeout(r, 200));
  }
  const call = async <T>(method: string, p: string, body?: unknown, token?: string): Promise<T> => {
    const headers: Record<string, string> = {};
    // The control API takes JSON requests only, with a body or without.
    if (body !== undefined || (p.startsWith("/__test/") && method !== "GET"))
      headers["Content-Type"] = "application/json";
    if (token) headers.Authorization = `Bearer ${token}`;
    const res = await fetch(url + p, {
      method,
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await res.text();
    if (!res.ok) throw new Error(`${method} ${p}: ${res.status} ${text}`);
    return (text ? JSON.parse(text) : null) as T;
  };
  return { url, stop, call };
}

export function launchBrowser(): Promise<Browser> {
  return chromium.launch({ executablePath: CHROMIUM, args: ["--no-sandbox"] });
}

export interface Seed {
  settings?: Record<string, unknown>;
  auth?: Record<string, unknown>;
  lang?: string;
}

/**
 * A browser context whose storage starts with the given stored forms. They are written once
 * per tab, before the page's own scripts run, so a reload keeps what the page stored itself.
 */
export async function seededContext(browser: Browser, seed: Seed): Promise<BrowserContext> {
  const context = await browser.newContext();
  await context.addInitScript((s: Seed) => {
    if (sessionStorage.getItem("tv-e2e-seeded")) return;
    sessionStorage.setItem("tv-e2e-seeded", "1");
    localStorage.setItem("tv-lang", s.lang ?? "ru");
    if (s.settings)
      localStorage.setItem("tovrin-settings", JSON.stringify({ state: s.settings, version: 0 }));
    if (s.auth) localStorage.setItem("tovrin-auth", JSON.stringify({ state: s.auth, version: 0 }));
  }, seed);
  return context;
}

/** The tokens the devserver's password sign-in answers with. */
export interface Tokens {
  access_token: string;
  refresh_token: string;
  user_id: string;
  username: string;
}

/** The page's stored sign-in for these tokens (no assistant token). */
export function storedAuth(tokens: Tokens): Record<string, unknown> {
  return {
    accessToken: tokens.access_token,
    refreshToken: tokens.refresh_token,
    userId: tokens.user_id,
    username: tokens.username,
    tovrinToken: null,
  };
}

export const TEST_PASSWORD = "e2e-Password-1";

/**
 * A fresh account on the devserver, named `${prefix}_${time}_${n}` so that runs never collide.
 * `signIn` signs it in with its password again, for a second session.
 */
export async function createUser(
  dev: DevServer,
  prefix: string,
  n: number,
  extra: { display_name?: string; guild_id?: string } = {},
): Promise<{ id: string; username: string; password: string; signIn(): Promise<Tokens> }> {
  const username = `${prefix}_${Date.now().toString(36)}_${n}`;
  const password = TEST_PASSWORD;
  const user = await dev.call<{ id: string }>("POST", "/__test/users", {
    email: `${username}@example.test`,
    username,
    password,
    ...extra,
  });
  const signIn = () =>
    dev.call<Tokens>("POST", "/api/v1/auth/tovrin", { email: username, password });
  return { id: user.id, username, password, signIn };
}

export interface Stack {
  browser: Browser;
  page: Running;
  dev: DevServer;
  /** A second server candidate where nothing listens, so that the start has to probe. */
  dead: string;
}

/** Chromium, the built page (or another build in `dir`), the devserver and a dead candidate. */
export async function startStack(dir = DIST): Promise<Stack> {
  const [browser, page, dev, dead] = await Promise.all([
    launchBrowser(),
    serveDist(dir),
    startDevserver(),
    deadUrl(),
  ]);
  return { browser, page, dev, dead };
}

/** Stops what startStack started; any part may be missing when the start failed. */
export async function stopStack(s: Partial<Stack>): Promise<void> {
  await s.browser?.close();
  await s.page?.stop();
  await s.dev?.stop();
}
