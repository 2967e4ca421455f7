import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { startServer, type TestServer } from "./helpers.js";

let t: TestServer;
before(async () => {
  t = await startServer();
});
after(() => t.close());

const origins: { origin: string; allowed: boolean }[] = [
  { origin: "tovrin://localhost", allowed: true },
  { origin: "http://127.0.0.1:5173", allowed: true },
  { origin: "http://localhost:4173", allowed: true },
  { origin: "http://localhost", allowed: true },
  { origin: "tovrin://localhost.evil", allowed: false },
  { origin: "tovrin://evil", allowed: false },
  { origin: "https://127.0.0.1:5173", allowed: false },
  { origin: "http://127.0.0.1.evil.example", allowed: false },
  { origin: "http://localhost:5173.evil", allowed: false },
  { origin: "null", allowed: false },
];

describe("CORS", () => {
  for (const c of origins) {
    it(`preflight from ${c.origin}: ${c.allowed ? "allowed" : "refused"}`, async () => {
      const r = await fetch(`${t.url}/api/v1/users/me`, {
        method: "OPTIONS",
        headers: {
          Origin: c.origin,
          "Access-Control-Request-Method": "GET",
          "Access-Control-Request-Headers": "authorization,content-type",
        },
      });
      if (c.allowed) {
        assert.equal(r.status, 204);
        assert.equal(r.headers.get("access-control-allow-origin"), c.origin);
        assert.equal(r.headers.get("access-control-allow-credentials"), "true");
        assert.match(r.headers.get("access-control-allow-headers") ?? "", /Authorization/);
        assert.match(r.headers.get("access-control-allow-headers") ?? "", /X-Tovrin-Token/);
        assert.match(r.headers.get("access-control-allow-methods") ?? "", /PUT/);
      } else {
        assert.equal(r.status, 403);
        assert.equal(r.headers.get("access-control-allow-origin"), null);
      }
    });

    it(`plain request from ${c.origin} ${c.allowed ? "carries" : "lacks"} the allow header, errors included`, async () => {
      for (const path of ["/readyz", "/api/v1/users/me"]) {
        const r = await fetch(t.url + path, { headers: { Origin: c.origin } });
        assert.equal(r.headers.get("access-control-allow-origin"), c.allowed ? c.origin : null, path);
        if (c.allowed) assert.equal(r.headers.get("vary"), "Origin");
      }
    });
  }

  it("the event stream of the assistant carries the allow header", async () => {
    const s = await t.signIn();
    const r = await fetch(`${t.url}/api/v1/ai/chat`, {
      method: "POST",
      headers: {
        Origin: "tovrin://localhost",
        Authorization: `Bearer ${s.access_token}`,
        "Content-Type": "application/json",
        Accept: "text/event-stream",
      },
      body: JSON.stringify({ messages: [{ role: "user", content: "hi" }], context: "", stream: true }),
    });
    assert.equal(r.headers.get("access-control-allow-origin"), "tovrin://localhost");
    await r.text();
  });
});
