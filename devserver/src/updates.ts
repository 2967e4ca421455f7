import fs from "node:fs";
import path from "node:path";
import { pipeline } from "node:stream/promises";
import type { Services } from "./server.js";
import { escapeHtml, HttpError, type Ctx, type Router } from "./http.js";

/**
 * The update server: "/updates/latest.json" and the package files beside it, served from
 * DATA/updates/ as the test or the developer put them there.
 */
export function updateRoutes(r: Router, s: Services): void {
  const dir = path.join(s.cfg.dataDir, "updates");

  /** A file inside the updates folder; names that climb out of it, or links that lead out, are refused. */
  const resolve = (name: string): string | null => {
    if (!name || name.split("/").some((p) => p === "" || p === "." || p === ".." || p.startsWith("."))) return null;
    if (name.includes("\\") || name.includes("\0")) return null;
    let root: string;
    let real: string;
    try {
      root = fs.realpathSync(dir);
      real = fs.realpathSync(path.join(root, name));
    } catch {
      return null;
    }
    if (!real.startsWith(root + path.sep)) return null;
    return fs.statSync(real).isFile() ? real : null;
  };

  const serve = async (ctx: Ctx, file: string, type: string) => {
    const size = fs.statSync(file).size;
    const headers: Record<string, string> = { ...ctx.baseHeaders, "Content-Type": type, "Cache-Control": "no-store" };
    if (!s.control.updates.chunked) headers["Content-Length"] = String(size);
    ctx.res.writeHead(200, headers);
    if (ctx.method === "HEAD") ctx.res.end();
    else await pipeline(fs.createReadStream(file), ctx.res);
    return { handled: true } as const;
  };

  // Routes match in order: the page before the catch-all file route.
  r.get("/updates", () => {
    let latest: { version?: unknown; notes?: unknown; pub_date?: unknown } = {};
    const file = resolve("latest.json");
    try {
      if (file) latest = JSON.parse(fs.readFileSync(file, "utf8"));
    } catch {
      latest = {};
    }
    const body = latest.version
      ? `<h2>${escapeHtml(String(latest.version))}</h2><p>${escapeHtml(String(latest.pub_date ?? ""))}</p><pre>${escapeHtml(String(latest.notes ?? ""))}</pre>`
      : "<p>Опубликованных обновлений нет.</p>";
    return {
      status: 200,
      html: `<!doctype html><html lang="ru"><head><meta charset="utf-8"><title>Обновления Tovrin Vyre</title></head><body><h1>Обновления Tovrin Vyre</h1>${body}</body></html>`,
      headers: { "Content-Security-Policy": "default-src 'none'; style-src 'unsafe-inline'" },
    };
  });

  r.get("/updates/latest.json", async (ctx) => {
    const file = resolve("latest.json");
    // No release published: 204, which updaters read as "nothing newer".
    if (!file) return { status: 204, headers: { "Cache-Control": "no-store" } };
    return serve(ctx, file, "application/json; charset=utf-8");
  });

  r.get("/updates/*name", async (ctx) => {
    const file = resolve(ctx.params.name);
    if (!file) throw new HttpError(404, "Not Found");
    return serve(ctx, file, "application/octet-stream");
  });

}
