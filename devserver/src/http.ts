import type { IncomingMessage, ServerResponse } from "node:http";

/** A failure answered as {"detail": ...} (plus extra fields), the service's error shape. */
export class HttpError extends Error {
  constructor(
    readonly status: number,
    readonly detail: string,
    readonly extra: Record<string, unknown> = {},
    readonly headers: Record<string, string> = {},
  ) {
    super(detail);
  }
}

export const MAX_BODY = 1024 * 1024;

export const ASSET_ORIGIN = "tovrin://localhost";
const LOCAL_PAGE_ORIGIN = /^http:\/\/(127\.0\.0\.1|localhost)(:\d{1,5})?$/;

/** The program's asset origin, and pages served from loopback for browser tests. */
export function isAllowedOrigin(origin: string | undefined): origin is string {
  return !!origin && (origin === ASSET_ORIGIN || LOCAL_PAGE_ORIGIN.test(origin));
}

export function corsHeaders(origin: string | undefined): Record<string, string> {
  if (!isAllowedOrigin(origin)) return {};
  return {
    "Access-Control-Allow-Origin": origin,
    "Access-Control-Allow-Credentials": "true",
    Vary: "Origin",
  };
}

export const PREFLIGHT_HEADERS = {
  "Access-Control-Allow-Methods": "GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS",
  "Access-Control-Allow-Headers": "Authorization, Content-Type, Accept, X-Tovrin-Token, Cache-Control, Pragma",
  "Access-Control-Max-Age": "600",
};

export async function readBody(req: IncomingMessage, limit = MAX_BODY): Promise<Buffer> {
  const chunks: Buffer[] = [];
  let size = 0;
  for await (const chunk of req) {
    size += (chunk as Buffer).length;
    if (size > limit) throw new HttpError(413, "Request body too large");
    chunks.push(chunk as Buffer);
  }
  return Buffer.concat(chunks);
}

export function parseJson(raw: Buffer): unknown {
  if (raw.length === 0) return undefined;
  try {
    return JSON.parse(raw.toString("utf8"));
  } catch {
    throw new HttpError(400, "Invalid JSON body");
  }
}

export function parseForm(raw: Buffer): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [k, v] of new URLSearchParams(raw.toString("utf8"))) if (!(k in out)) out[k] = v;
  return out;
}

export interface Ctx {
  req: IncomingMessage;
  res: ServerResponse;
  method: string;
  path: string;
  query: URLSearchParams;
  params: Record<string, string>;
  origin: string | undefined;
  /** Raw request body, read once. */
  raw(): Promise<Buffer>;
  /** JSON body; undefined when empty. */
  json(): Promise<unknown>;
  form(): Promise<Record<string, string>>;
  /** Header lines every answer of this request carries (CORS). */
  baseHeaders: Record<string, string>;
}

export type Reply =
  | { status: number; json?: unknown; html?: string; text?: string; headers?: Record<string, string> }
  | { handled: true };

export type Handler = (ctx: Ctx) => Promise<Reply> | Reply;

interface Route {
  method: string;
  parts: string[];
  handler: Handler;
}

export class Router {
  private routes: Route[] = [];

  add(method: string, pattern: string, handler: Handler): this {
    this.routes.push({ method, parts: pattern.split("/").filter(Boolean), handler });
    return this;
  }
  get(p: string, h: Handler) {
    return this.add("GET", p, h);
  }
  post(p: string, h: Handler) {
    return this.add("POST", p, h);
  }
  put(p: string, h: Handler) {
    return this.add("PUT", p, h);
  }
  patch(p: string, h: Handler) {
    return this.add("PATCH", p, h);
  }
  delete(p: string, h: Handler) {
    return this.add("DELETE", p, h);
  }

  /** Routes are tried in the order added, so fixed segments go before ":param" ones. */
  match(method: string, path: string): { handler: Handler; params: Record<string, string> } | "method" | null {
    const segs = path.split("/").filter(Boolean);
    let pathMatched = false;
    for (const r of this.routes) {
      const params = matchParts(r.parts, segs);
      if (!params) continue;
      pathMatched = true;
      if (r.method === method || (method === "HEAD" && r.method === "GET")) return { handler: r.handler, params };
    }
    return pathMatched ? "method" : null;
  }
}

function matchParts(parts: string[], segs: string[]): Record<string, string> | null {
  const last = parts[parts.length - 1];
  const rest = last?.startsWith("*");
  if (rest ? segs.length < parts.length - 1 : segs.length !== parts.length) return null;
  const params: Record<string, string> = {};
  for (let i = 0; i < parts.length; i++) {
    const p = parts[i];
    if (p.startsWith("*")) {
      params[p.slice(1)] = segs.slice(i).map(safeDecode).join("/");
      return params;
    }
    if (p.startsWith(":")) params[p.slice(1)] = safeDecode(segs[i]);
    else if (p !== segs[i]) return null;
  }
  return params;
}

function safeDecode(s: string): string {
  try {
    return decodeURIComponent(s);
  } catch {
    throw new HttpError(400, "Bad path encoding");
  }
}

export function sendReply(ctx: Ctx, reply: Reply): number {
  if ("handled" in reply) return ctx.res.statusCode;
  const headers: Record<string, string> = { ...ctx.baseHeaders, ...(reply.headers ?? {}) };
  let body: Buffer | undefined;
  if (reply.json !== undefined) {
    headers["Content-Type"] ??= "application/json; charset=utf-8";
    body = Buffer.from(JSON.stringify(reply.json));
  } else if (reply.html !== undefined) {
    headers["Content-Type"] ??= "text/html; charset=utf-8";
    body = Buffer.from(reply.html);
  } else if (reply.text !== undefined) {
    headers["Content-Type"] ??= "text/plain; charset=utf-8";
    body = Buffer.from(reply.text);
  }
  if (body) headers["Content-Length"] = String(body.length);
  ctx.res.writeHead(reply.status, headers);
  ctx.res.end(ctx.method === "HEAD" ? undefined : body);
  return reply.status;
}

export function errorReply(err: HttpError): Reply {
  return { status: err.status, json: { detail: err.detail, ...err.extra }, headers: err.headers };
}

export const json = (value: unknown, status = 200): Reply => ({ status, json: value });
export const noContent = (): Reply => ({ status: 204 });

// --- small validators for request bodies ---

export function asObject(v: unknown): Record<string, unknown> {
  if (v === undefined || v === null) return {};
  if (typeof v !== "object" || Array.isArray(v)) throw new HttpError(422, "Body must be a JSON object");
  return v as Record<string, unknown>;
}

export function reqString(o: Record<string, unknown>, key: string, max = 1000): string {
  const v = o[key];
  if (typeof v !== "string" || v.length === 0) throw new HttpError(422, `Field "${key}" is required`);
  if (v.length > max) throw new HttpError(422, `Field "${key}" is too long`);
  return v;
}

export function optString(o: Record<string, unknown>, key: string, max = 1000): string | undefined {
  const v = o[key];
  if (v === undefined || v === null) return undefined;
  if (typeof v !== "string") throw new HttpError(422, `Field "${key}" must be a string`);
  if (v.length > max) throw new HttpError(422, `Field "${key}" is too long`);
  return v;
}

export function escapeHtml(s: string): string {
  return s.replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]!);
}
