import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { WebSocket } from "ws";
import { loadConfig, type DevServerConfig } from "../src/config.js";
import { createDevServer, type DevServer } from "../src/server.js";

export const DEMO_PASSWORD = "demo-test-password";

export interface Answer<T = any> {
  status: number;
  body: T;
  text: string;
  headers: Headers;
}

export interface TestServer {
  server: DevServer;
  url: string;
  dataDir: string;
  api<T = any>(
    method: string,
    path: string,
    opts?: { body?: unknown; token?: string | null; headers?: Record<string, string>; raw?: string },
  ): Promise<Answer<T>>;
  signIn(login?: string, password?: string): Promise<SignIn>;
  close(): Promise<void>;
}

export interface SignIn {
  access_token: string;
  refresh_token: string;
  user_id: string;
  username: string;
  tovrin_token: string;
}

export function tempDir(): string {
  return fs.mkdtempSync(path.join(os.tmpdir(), "devserver-test-"));
}

export async function startServer(overrides: Partial<DevServerConfig> = {}, dataDir = tempDir()): Promise<TestServer> {
  const cfg = {
    ...loadConfig({
      DEVSERVER_PORT: "0",
      DEVSERVER_DATA: dataDir,
      DEVSERVER_TEST: "1",
      DEVSERVER_DEMO_PASSWORD: DEMO_PASSWORD,
      DEVSERVER_AI_CHUNK_MS: "1",
    }),
    ...overrides,
  };
  const server = await createDevServer(cfg);
  const url = server.url;
  const api: TestServer["api"] = async (method, p, opts = {}) => {
    const headers: Record<string, string> = { ...(opts.headers ?? {}) };
    if (opts.token) headers.Authorization = `Bearer ${opts.token}`;
    let body: string | undefined = opts.raw;
    if (opts.body !== undefined) {
      body = JSON.stringify(opts.body);
      headers["Content-Type"] ??= "application/json";
    }
    // The control API takes JSON requests only, with a body or without.
    if (p.startsWith("/__test/") && method !== "GET") headers["Content-Type"] ??= "application/json";
    const res = await fetch(url + p, { method, headers, body, redirect: "manual" });
    const text = await res.text();
    let parsed: unknown = null;
    try {
      parsed = text ? JSON.parse(text) : null;
    } catch {
      parsed = text;
    }
    return { status: res.status, body: parsed as any, text, headers: res.headers };
  };
  return {
    server,
    url,
    dataDir,
    api,
    async signIn(login = "demo", password = DEMO_PASSWORD) {
      const r = await api("POST", "/api/v1/auth/tovrin", { body: { email: login, password, app: "vyre-desktop" } });
      if (r.status !== 200) throw new Error(`sign-in of ${login} failed: ${r.status} ${r.text}`);
      return r.body as SignIn;
    },
    async close() {
      await server.close();
      fs.rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

export const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

export interface Frame {
  op: number;
  t: string | null;
  s?: number;
  d: any;
}

/** A gateway link that collects frames; `next` waits for the first unread one that matches. */
export class GatewayLink {
  readonly frames: Frame[] = [];
  private read = 0;
  private waiters: (() => void)[] = [];
  closed: { code: number; reason: string } | null = null;

  private constructor(readonly ws: WebSocket) {
    ws.on("message", (data) => {
      this.frames.push(JSON.parse(data.toString()));
      this.wake();
    });
    ws.on("close", (code, reason) => {
      this.closed = { code, reason: reason.toString() };
      this.wake();
    });
  }

  private wake() {
    const w = this.waiters;
    this.waiters = [];
    w.forEach((f) => f());
  }

  static open(url: string, headers: Record<string, string> = {}): Promise<GatewayLink> {
    const ws = new WebSocket(url.replace(/^http/, "ws") + "/gateway", { headers });
    const link = new GatewayLink(ws);
    return new Promise((resolve, reject) => {
      ws.once("open", () => resolve(link));
      ws.once("error", reject);
      ws.once("unexpected-response", (_req, res) => reject(new Error(`HTTP ${res.statusCode}`)));
    });
  }

  send(frame: unknown) {
    this.ws.send(JSON.stringify(frame));
  }

  async next(pred: (f: Frame) => boolean = () => true, timeoutMs = 3000): Promise<Frame> {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      while (this.read < this.frames.length) {
        const f = this.frames[this.read++];
        if (pred(f)) return f;
      }
      if (this.closed) throw new Error(`gateway closed (${this.closed.code}) while waiting`);
      const left = deadline - Date.now();
      if (left <= 0) throw new Error(`no matching frame; got ${JSON.stringify(this.frames)}`);
      await new Promise<void>((resolve) => {
        const t = setTimeout(resolve, left);
        this.waiters.push(() => {
          clearTimeout(t);
          resolve();
        });
      });
    }
  }

  dispatch(t: string, timeoutMs?: number) {
    return this.next((f) => f.op === 0 && f.t === t, timeoutMs);
  }

  async identify(token: string): Promise<Frame> {
    await this.next((f) => f.op === 10);
    this.send({ op: 2, d: { token } });
    return this.next((f) => f.op === 0 || f.op === 40);
  }

  waitClosed(timeoutMs = 3000): Promise<{ code: number; reason: string }> {
    return new Promise((resolve, reject) => {
      if (this.closed) return resolve(this.closed);
      const t = setTimeout(() => reject(new Error("not closed")), timeoutMs);
      this.ws.once("close", (code, reason) => {
        clearTimeout(t);
        resolve({ code, reason: reason.toString() });
      });
    });
  }

  close() {
    this.ws.terminate();
  }
}
