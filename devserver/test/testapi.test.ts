import assert from "node:assert/strict";
import http from "node:http";
import { after, before, describe, it } from "node:test";
import { startServer, type TestServer } from "./helpers.js";

let t: TestServer;
let port: number;
before(async () => {
  t = await startServer();
  port = t.server.port;
});
after(() => t.close());

interface Raw {
  status: number;
  headers: http.IncomingHttpHeaders;
  body: string;
}

// A request with exactly these headers (fetch would not send a Host of our choosing).
function raw(method: string, path: string, headers: Record<string, string>, body?: string): Promise<Raw> {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: "127.0.0.1", port, method, path, headers, setHost: false }, (res) => {
      let text = "";
      res.setEncoding("utf8");
      res.on("data", (d) => (text += d));
      res.on("end", () => resolve({ status: res.statusCode ?? 0, headers: res.headers, body: text }));
    });
    req.on("error", reject);
    req.end(body);
  });
}

const own = () => `127.0.0.1:${port}`;
const json = { "Content-Type": "application/json" };

describe("the test control API answers only JSON requests from its own origin", () => {
  const cases: { name: string; method: string; headers: () => Record<string, string>; status: number }[] = [
    { name: "a test's own JSON request", method: "POST", headers: () => ({ Host: own(), ...json }), status: 200 },
    { name: "its own origin, by name", method: "POST", headers: () => ({ Host: `localhost:${port}`, Origin: `http://localhost:${port}`, ...json }), status: 200 },
    { name: "a test's own read", method: "GET", headers: () => ({ Host: own() }), status: 200 },
    { name: "a form post", method: "POST", headers: () => ({ Host: own(), "Content-Type": "application/x-www-form-urlencoded" }), status: 415 },
    { name: "a plain-text post", method: "POST", headers: () => ({ Host: own(), "Content-Type": "text/plain" }), status: 415 },
    { name: "a post without a type", method: "POST", headers: () => ({ Host: own() }), status: 415 },
    { name: "JSON from another site", method: "POST", headers: () => ({ Host: own(), Origin: "http://evil.example", ...json }), status: 403 },
    { name: "JSON from the program's page", method: "POST", headers: () => ({ Host: own(), Origin: "tovrin://localhost", ...json }), status: 403 },
    { name: "JSON from a page on another loopback port", method: "POST", headers: () => ({ Host: own(), Origin: "http://127.0.0.1:5173", ...json }), status: 403 },
    { name: "a read from another site", method: "GET", headers: () => ({ Host: own(), Origin: "http://evil.example" }), status: 403 },
    { name: "a no-cors read from another site", method: "GET", headers: () => ({ Host: own(), "Sec-Fetch-Site": "cross-site" }), status: 403 },
    { name: "a rebound host name", method: "GET", headers: () => ({ Host: `evil.example:${port}` }), status: 403 },
    { name: "a rebound host's own origin", method: "POST", headers: () => ({ Host: `evil.example:${port}`, Origin: `http://evil.example:${port}`, ...json }), status: 403 },
    // HTTP/1.1 without a Host: the HTTP server refuses it before any route sees it.
    { name: "no host at all", method: "GET", headers: () => ({}), status: 400 },
    { name: "a preflight from the program's page", method: "OPTIONS", headers: () => ({ Host: own(), Origin: "tovrin://localhost", "Access-Control-Request-Method": "POST" }), status: 403 },
  ];
  for (const c of cases) {
    it(`${c.name}: ${c.status}`, async () => {
      const path = c.method === "GET" ? "/__test/state" : "/__test/access-ttl";
      const body = c.method === "POST" ? JSON.stringify({ seconds: 900 }) : undefined;
      const r = await raw(c.method, path, c.headers(), body);
      assert.equal(r.status, c.status, r.body);
      assert.equal(r.headers["access-control-allow-origin"], undefined, "no page may read the answer");
      if (c.status !== 200) assert.doesNotMatch(r.body, /demo_password|access_ttl/);
    });
  }

  it("a refused request changes nothing", async () => {
    await t.api("POST", "/__test/access-ttl", { body: { seconds: 900 } });
    const r = await raw("POST", "/__test/access-ttl", { Host: own(), "Content-Type": "text/plain" }, JSON.stringify({ seconds: 5 }));
    assert.equal(r.status, 415);
    assert.equal((await t.api("GET", "/__test/state")).body.access_ttl, 900);
  });

  it("the service's own API keeps its CORS for the program's page", async () => {
    const r = await raw("GET", "/readyz", { Host: own(), Origin: "tovrin://localhost" });
    assert.equal(r.status, 200);
    assert.equal(r.headers["access-control-allow-origin"], "tovrin://localhost");
  });
});
