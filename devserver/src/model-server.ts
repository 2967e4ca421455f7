import http from "node:http";
import type { AddressInfo } from "node:net";
import { isLoopbackHost } from "./config.js";
import { corsHeaders, isAllowedOrigin, MAX_BODY, PREFLIGHT_HEADERS } from "./http.js";

/** An OpenAI-style local model server (LM Studio or Ollama) with canned answers, for tests. */

export type ModelServerKind = "lmstudio" | "ollama";

export interface ModelServerOptions {
  kind: ModelServerKind;
  host?: string;
  port?: number;
  /** Model ids of "/v1/models", in order. */
  models?: string[];
  /** Status of "/v1/models" (200 lists the models). */
  modelsStatus?: number;
  /** Status of "/v1/chat/completions" (200 answers). */
  chatStatus?: number;
  /** A fixed answer instead of the canned one. */
  answer?: string | null;
  /** Pause before each answer, and between stream chunks. */
  delayMs?: number;
}

export interface ModelServerRequest {
  at: number;
  method: string;
  path: string;
  body: unknown;
}

export interface ModelServer {
  url: string;
  port: number;
  options: Required<Omit<ModelServerOptions, "answer">> & { answer: string | null };
  requests: ModelServerRequest[];
  close(): Promise<void>;
}

export const DEFAULT_MODELS: Record<ModelServerKind, string[]> = {
  // An embedding model first: clients must pass over it.
  lmstudio: ["text-embedding-nomic-embed-text-v1.5", "qwen2.5-7b-instruct"],
  ollama: ["nomic-embed-text:latest", "llama3.2:3b"],
};
const DEFAULT_PORT: Record<ModelServerKind, number> = { lmstudio: 1234, ollama: 11434 };
const LABEL: Record<ModelServerKind, string> = { lmstudio: "LM Studio", ollama: "Ollama" };

export function cannedModelAnswer(kind: ModelServerKind, model: string, question: string): string {
  const q = question.replace(/\s+/g, " ").trim().slice(0, 200);
  return `Ответ ${LABEL[kind]} (${model}): вы спросили «${q}». Это заготовленный ответ тестовой модели.`;
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

export async function startModelServer(opts: ModelServerOptions): Promise<ModelServer> {
  const host = opts.host ?? "127.0.0.1";
  if (!isLoopbackHost(host)) throw new Error(`model server host must be a loopback address, got "${host}"`);
  const o = {
    kind: opts.kind,
    host,
    port: opts.port ?? DEFAULT_PORT[opts.kind],
    models: opts.models ?? DEFAULT_MODELS[opts.kind],
    modelsStatus: opts.modelsStatus ?? 200,
    chatStatus: opts.chatStatus ?? 200,
    answer: opts.answer ?? null,
    delayMs: opts.delayMs ?? 0,
  };
  const requests: ModelServerRequest[] = [];

  const send = (res: http.ServerResponse, base: Record<string, string>, status: number, body: unknown) => {
    const text = typeof body === "string" ? body : JSON.stringify(body);
    res.writeHead(status, {
      ...base,
      "Content-Type": typeof body === "string" ? "text/plain; charset=utf-8" : "application/json",
      "Content-Length": String(Buffer.byteLength(text)),
    });
    res.end(text);
  };

  const handle = async (req: http.IncomingMessage, res: http.ServerResponse) => {
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    const base = corsHeaders(req.headers.origin);
    if (req.method === "OPTIONS") {
      if (!isAllowedOrigin(req.headers.origin)) return send(res, {}, 403, "origin not allowed");
      res.writeHead(204, { ...base, ...PREFLIGHT_HEADERS });
      return res.end();
    }
    const chunks: Buffer[] = [];
    let size = 0;
    for await (const c of req) {
      size += (c as Buffer).length;
      if (size > MAX_BODY) return send(res, base, 413, { error: { message: "request too large" } });
      chunks.push(c as Buffer);
    }
    const rawBody = Buffer.concat(chunks).toString("utf8");
    let body: unknown = rawBody || null;
    try {
      body = rawBody ? JSON.parse(rawBody) : null;
    } catch {
      // kept as text in the log
    }
    if (!url.pathname.startsWith("/__")) requests.push({ at: Date.now(), method: req.method ?? "", path: url.pathname, body });

    const route = `${req.method} ${url.pathname}`;
    if (route === "GET /__requests") return send(res, base, 200, { requests });
    if (route === "POST /__config") {
      const b = (body ?? {}) as Record<string, unknown>;
      if (Array.isArray(b.models)) o.models = b.models.map(String);
      if (typeof b.models_status === "number") o.modelsStatus = b.models_status;
      if (typeof b.chat_status === "number") o.chatStatus = b.chat_status;
      if (b.answer === null || typeof b.answer === "string") o.answer = b.answer;
      if (typeof b.delay_ms === "number") o.delayMs = b.delay_ms;
      if (b.clear_requests === true) requests.length = 0;
      return send(res, base, 200, o);
    }
    if (route === "GET /v1/models") {
      if (o.modelsStatus !== 200) return send(res, base, o.modelsStatus, { error: { message: "models unavailable" } });
      return send(res, base, 200, {
        object: "list",
        data: o.models.map((id) => ({ id, object: "model", owned_by: o.kind === "ollama" ? "library" : "organization_owner" })),
      });
    }
    if (o.kind === "ollama" && route === "GET /") return send(res, base, 200, "Ollama is running");
    if (o.kind === "ollama" && route === "GET /api/tags") {
      return send(res, base, 200, { models: o.models.map((name) => ({ name, model: name })) });
    }
    if (route !== "POST /v1/chat/completions") return send(res, base, 404, { error: { message: `Unexpected endpoint ${route}` } });

    const b = body as { model?: unknown; messages?: unknown; stream?: unknown } | null;
    if (!b || typeof b !== "object" || !Array.isArray(b.messages) || b.messages.length === 0) {
      return send(res, base, 400, { error: { message: "'messages' field is required" } });
    }
    if (o.chatStatus !== 200) return send(res, base, o.chatStatus, { error: { message: "model failed to answer" } });
    const model = typeof b.model === "string" && b.model ? b.model : (o.models.find((m) => !/embed/i.test(m)) ?? "model");
    const lastUser = [...b.messages].reverse().find((m) => m && typeof m === "object" && m.role === "user") as
      | { content?: unknown }
      | undefined;
    const answer = o.answer ?? cannedModelAnswer(o.kind, model, typeof lastUser?.content === "string" ? lastUser.content : "");
    if (o.delayMs) await sleep(o.delayMs);
    const id = `chatcmpl-${Date.now().toString(36)}`;
    const created = Math.floor(Date.now() / 1000);

    if (b.stream === true) {
      res.writeHead(200, { ...base, "Content-Type": "text/event-stream", "Cache-Control": "no-cache", Connection: "keep-alive" });
      const chunk = (delta: Record<string, string>, finish: string | null) =>
        `data: ${JSON.stringify({ id, object: "chat.completion.chunk", created, model, choices: [{ index: 0, delta, finish_reason: finish }] })}\n\n`;
      res.write(chunk({ role: "assistant" }, null));
      const chars = Array.from(answer);
      for (let i = 0; i < chars.length; i += 12) {
        if (o.delayMs) await sleep(o.delayMs);
        res.write(chunk({ content: chars.slice(i, i + 12).join("") }, null));
      }
      res.write(chunk({}, "stop"));
      res.end("data: [DONE]\n\n");
      return;
    }
    return send(res, base, 200, {
      id,
      object: "chat.completion",
      created,
      model,
      choices: [{ index: 0, message: { role: "assistant", content: answer }, finish_reason: "stop" }],
      usage: { prompt_tokens: 0, completion_tokens: 0, total_tokens: 0 },
    });
  };

  const server = http.createServer((req, res) => {
    handle(req, res).catch(() => {
      if (!res.headersSent) res.writeHead(500);
      res.end();
    });
  });
  await new Promise<void>((resolve, reject) => {
    server.once("error", reject);
    server.listen(o.port, o.host, () => resolve());
  });
  const port = (server.address() as AddressInfo).port;
  o.port = port;
  return {
    url: `http://${host}:${port}`,
    port,
    options: o,
    requests,
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
