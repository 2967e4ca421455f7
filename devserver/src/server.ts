import fs from "node:fs";
import http from "node:http";
import type { AddressInfo } from "node:net";
import { AuthService, LoginLimiter } from "./auth.js";
import type { DevServerConfig } from "./config.js";
import { TestControl } from "./control.js";
import { Data } from "./data.js";
import { DATA_TABLES, openDatabase, type DB } from "./db.js";
import { FAULT, Gateway } from "./gateway.js";
import {
  corsHeaders,
  errorReply,
  HttpError,
  isAllowedOrigin,
  parseForm,
  parseJson,
  PREFLIGHT_HEADERS,
  readBody,
  Router,
  sendReply,
  type Ctx,
} from "./http.js";
import { accountRoutes } from "./routes-account.js";
import { aiRoutes } from "./routes-ai.js";
import { chatRoutes } from "./routes-chat.js";
import { loadSecret, TokenSigner } from "./security.js";
import { demoPassword, seed } from "./seed.js";
import { siteRoutes } from "./site.js";
import { socialRoutes } from "./routes-social.js";
import { refuseTestRequest, testRoutes } from "./testapi.js";
import { updateRoutes } from "./updates.js";

export interface Services {
  cfg: DevServerConfig;
  db: DB;
  auth: AuthService;
  data: Data;
  gateway: Gateway;
  control: TestControl;
  limiter: LoginLimiter;
  demoPassword: string;
  baseUrl(): string;
  reset(): Promise<void>;
}

export interface DevServer {
  url: string;
  port: number;
  services: Services;
  close(): Promise<void>;
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

export async function createDevServer(cfg: DevServerConfig): Promise<DevServer> {
  fs.mkdirSync(cfg.dataDir, { recursive: true, mode: 0o700 });
  fs.mkdirSync(`${cfg.dataDir}/updates`, { recursive: true, mode: 0o700 });
  const db = openDatabase(cfg.dataDir);
  const signer = new TokenSigner(loadSecret(cfg.dataDir));
  let gateway: Gateway | null = null;
  const auth = new AuthService(db, signer, cfg.accessTtlSec, cfg.refreshTtlSec, (ids) =>
    gateway?.faultSessions(ids, FAULT.SESSION_REVOKED),
  );
  const data = new Data(db);
  gateway = new Gateway(auth, data, { heartbeatMs: cfg.heartbeatMs, expiry: cfg.gatewayExpiry });
  const control = new TestControl();
  const limiter = new LoginLimiter(cfg.loginAttempts, cfg.loginWindowSec * 1000);
  const password = demoPassword(cfg.dataDir, cfg.demoPassword);
  let port = cfg.port;

  const services: Services = {
    cfg,
    db,
    auth,
    data,
    gateway,
    control,
    limiter,
    demoPassword: password,
    baseUrl: () => `http://${cfg.host.includes(":") ? `[${cfg.host}]` : cfg.host}:${port}`,
    async reset() {
      gateway!.closeAll();
      db.transaction(() => {
        db.pragma("foreign_keys = OFF");
        for (const t of DATA_TABLES) db.prepare(`DELETE FROM ${t}`).run();
      })();
      db.pragma("foreign_keys = ON");
      control.reset();
      limiter.clear();
      auth.accessTtlSec = cfg.accessTtlSec;
      await seed(db, auth, data, password);
    },
  };
  await seed(db, auth, data, password);

  const router = new Router();
  router.get("/readyz", async () => {
    const c = control.readyz;
    if (c.delayMs > 0) await sleep(c.delayMs);
    const headers = { "Cache-Control": "no-store" };
    if (c.body === "invalid") return { status: c.httpStatus, text: "not json", headers };
    return { status: c.httpStatus, json: { status: c.status, epoch: c.epoch ?? cfg.epoch, role: c.role ?? cfg.role }, headers };
  });
  accountRoutes(router, services);
  chatRoutes(router, services);
  socialRoutes(router, services);
  aiRoutes(router, services);
  updateRoutes(router, services);
  siteRoutes(router, services);
  if (cfg.testApi) testRoutes(router, services);

  const handle = async (req: http.IncomingMessage, res: http.ServerResponse) => {
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    const method = (req.method ?? "GET").toUpperCase();
    const origin = req.headers.origin;
    const testPath = cfg.testApi && url.pathname.startsWith("/__test/");
    // The tests' own calls get no CORS headers: no page may read them.
    const baseHeaders = testPath ? {} : corsHeaders(origin);
    if (url.pathname.startsWith("/api/")) baseHeaders["Cache-Control"] = "no-store";
    res.on("finish", () =>
      control.record({
        at: Date.now(),
        method,
        path: url.pathname,
        query: url.search,
        status: res.statusCode,
        origin: origin ?? null,
        authorized: !!req.headers.authorization,
      }),
    );
    let raw: Promise<Buffer> | null = null;
    const ctx: Ctx = {
      req,
      res,
      method,
      path: url.pathname,
      query: url.searchParams,
      params: {},
      origin,
      baseHeaders,
      raw: () => (raw ??= readBody(req)),
      json: async () => parseJson(await ctx.raw()),
      form: async () => parseForm(await ctx.raw()),
    };
    try {
      if (testPath) {
        const refused = refuseTestRequest(req.headers, method, { host: cfg.host, port });
        if (refused) throw refused;
      }
      if (method === "OPTIONS") {
        if (!isAllowedOrigin(origin)) return sendReply(ctx, { status: 403, text: "origin not allowed" });
        return sendReply(ctx, { status: 204, headers: PREFLIGHT_HEADERS });
      }
      if (!url.pathname.startsWith("/__test/")) {
        const rule = control.takeFailure(method, url.pathname);
        if (rule) {
          if (rule.delayMs > 0) await sleep(rule.delayMs);
          return sendReply(ctx, { status: rule.status, json: rule.body });
        }
      }
      const m = router.match(method, url.pathname);
      if (m === null) throw new HttpError(404, "Not Found");
      if (m === "method") throw new HttpError(405, "Method Not Allowed");
      ctx.params = m.params;
      return sendReply(ctx, await m.handler(ctx));
    } catch (e) {
      if (res.headersSent) {
        res.destroy();
        return;
      }
      if (e instanceof HttpError) return sendReply(ctx, errorReply(e));
      console.error("devserver:", e);
      return sendReply(ctx, { status: 500, json: { detail: "Internal Server Error" } });
    }
  };

  const server = http.createServer((req, res) => void handle(req, res));
  server.on("upgrade", (req, socket, head) => {
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    const rule = url.pathname === "/gateway" ? control.takeFailure("GET", "/gateway") : null;
    if (url.pathname !== "/gateway" || rule) {
      const status = rule?.status ?? 404;
      socket.end(`HTTP/1.1 ${status} ${http.STATUS_CODES[status] ?? ""}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
      return;
    }
    gateway!.handleUpgrade(req, socket, head);
  });

  await new Promise<void>((resolve, reject) => {
    server.once("error", reject);
    server.listen(cfg.port, cfg.host, () => {
      server.off("error", reject);
      resolve();
    });
  });
  port = (server.address() as AddressInfo).port;

  return {
    url: services.baseUrl(),
    port,
    services,
    async close() {
      gateway!.shutdown();
      server.closeAllConnections();
      await new Promise<void>((resolve) => server.close(() => resolve()));
      db.close();
    },
  };
}
