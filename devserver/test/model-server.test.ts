import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { cannedModelAnswer, DEFAULT_MODELS, startModelServer, type ModelServerOptions } from "../src/model-server.js";

async function withServer(opts: ModelServerOptions, fn: (url: string) => Promise<void>) {
  const s = await startModelServer({ port: 0, ...opts });
  try {
    await fn(s.url);
  } finally {
    await s.close();
  }
}

const chatBody = (stream: boolean, model = "qwen2.5-7b-instruct") =>
  JSON.stringify({
    model,
    messages: [
      { role: "system", content: "Ты — Tovrin, помощник в чате Tovrin Vyre. Отвечай кратко и по делу, на языке вопроса." },
      { role: "user", content: "что такое мид?" },
    ],
    stream,
  });

describe("model server", () => {
  for (const kind of ["lmstudio", "ollama"] as const) {
    it(`${kind}: lists an embedding model first, then a chat model`, async () => {
      await withServer({ kind }, async (url) => {
        const r = await fetch(`${url}/v1/models`);
        assert.equal(r.status, 200);
        const body = await r.json();
        assert.equal(body.object, "list");
        assert.deepEqual(body.data.map((m: { id: string }) => m.id), DEFAULT_MODELS[kind]);
        assert.ok(body.data.every((m: { object: string }) => m.object === "model"));
      });
    });

    it(`${kind}: answers a chat completion with the canned text for the model asked`, async () => {
      await withServer({ kind }, async (url) => {
        const model = DEFAULT_MODELS[kind][1];
        const r = await fetch(`${url}/v1/chat/completions`, { method: "POST", headers: { "Content-Type": "application/json" }, body: chatBody(false, model) });
        assert.equal(r.status, 200);
        const body = await r.json();
        assert.equal(body.choices[0].message.content, cannedModelAnswer(kind, model, "что такое мид?"));
        assert.equal(body.model, model);
      });
    });
  }

  it("streams OpenAI-style chunks ending in [DONE]", async () => {
    await withServer({ kind: "lmstudio" }, async (url) => {
      const r = await fetch(`${url}/v1/chat/completions`, { method: "POST", body: chatBody(true) });
      assert.match(r.headers.get("content-type") ?? "", /event-stream/);
      const lines = (await r.text()).split("\n").filter((l) => l.startsWith("data:")).map((l) => l.slice(5).trim());
      assert.equal(lines[lines.length - 1], "[DONE]");
      const text = lines
        .slice(0, -1)
        .map((l) => JSON.parse(l).choices[0].delta.content ?? "")
        .join("");
      assert.equal(text, cannedModelAnswer("lmstudio", "qwen2.5-7b-instruct", "что такое мид?"));
    });
  });

  const variants: { name: string; opts: Partial<ModelServerOptions>; path: string; method: string; status: number; check?: (b: any) => void }[] = [
    { name: "models only embeddings", opts: { models: ["EMBED-large", "Text-Embedding-x"] }, path: "/v1/models", method: "GET", status: 200, check: (b) => assert.equal(b.data.length, 2) },
    { name: "empty model list", opts: { models: [] }, path: "/v1/models", method: "GET", status: 200, check: (b) => assert.deepEqual(b.data, []) },
    { name: "models answer 500", opts: { modelsStatus: 500 }, path: "/v1/models", method: "GET", status: 500 },
    { name: "chat answers 503", opts: { chatStatus: 503 }, path: "/v1/chat/completions", method: "POST", status: 503, check: (b) => assert.equal(typeof b.error.message, "string") },
    { name: "fixed empty answer", opts: { answer: "" }, path: "/v1/chat/completions", method: "POST", status: 200, check: (b) => assert.equal(b.choices[0].message.content, "") },
    { name: "unknown route", opts: {}, path: "/v1/embeddings", method: "POST", status: 404 },
  ];
  for (const v of variants) {
    it(v.name, async () => {
      await withServer({ kind: "lmstudio", ...v.opts }, async (url) => {
        const r = await fetch(url + v.path, { method: v.method, body: v.method === "POST" ? chatBody(false) : undefined });
        assert.equal(r.status, v.status);
        if (v.check) v.check(await r.json());
      });
    });
  }

  it("keeps the requests it got, for tests to read", async () => {
    await withServer({ kind: "ollama" }, async (url) => {
      await fetch(`${url}/v1/chat/completions`, { method: "POST", body: chatBody(false) });
      const log = await (await fetch(`${url}/__requests`)).json();
      assert.equal(log.requests.length, 1);
      assert.equal(log.requests[0].body.messages[1].content, "что такое мид?");
      assert.equal(log.requests[0].body.stream, false);
    });
  });

  it("refuses a host that is not loopback", async () => {
    await assert.rejects(startModelServer({ kind: "lmstudio", host: "0.0.0.0", port: 0 }), /loopback/);
  });
});
