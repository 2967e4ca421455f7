// The real program in its real web view: asset scheme, command refusals, WebAssembly,
// timers of a hidden window, iframes of other origins.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { readdirSync } from "node:fs";
import { Desktop, Program, paths } from "./lib/harness.mjs";

let desktop, program, foreign, foreignUrl;

before(async () => {
  desktop = await Desktop.start();
  // A page of another origin for the iframe test; it tries every way to reach a command.
  foreign = createServer((req, res) => {
    res.writeHead(200, { "content-type": "text/html" });
    res.end(`<!doctype html><script>
      (async () => {
        const out = { bridge: typeof window.__WV_IPC__, handler: false, reply: null };
        try {
          const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.__wv_ipc;
          out.handler = !!h;
          if (h) out.reply = await h.postMessage(JSON.stringify({ k: "guess", i: 1, c: "greet", a: { name: "x" } }));
        } catch (e) { out.reply = "threw: " + e; }
        try { out.parent = typeof window.parent.__WV_IPC__; } catch (e) { out.parent = "blocked"; }
        parent.postMessage(JSON.stringify(out), "*");
      })();
    </script>`);
  });
  await new Promise((r) => foreign.listen(0, "127.0.0.1", r));
  foreignUrl = `http://127.0.0.1:${foreign.address().port}/`;
  program = await Program.start(desktop, paths.program);
  await program.waitFor(`return document.readyState === "complete" && !!window.__WV_IPC__;`);
});

after(async () => {
  await program?.close();
  foreign?.close();
  await desktop?.close();
});

test("the page loads from the program's asset scheme", async () => {
  const href = await program.value(`return location.href;`);
  assert.equal(href, "tovrin://localhost/index.html");
  const label = await program.value(`return window.__WV_IPC__.metadata.currentWindow.label;`);
  assert.equal(label, "main");
  const root = await program.value(`return !!document.getElementById("root");`);
  assert.equal(root, true);
});

test("commands are refused with the framework's texts", async () => {
  const cases = [
    ["x", {}, "Command x not found"],
    ["Greet", { name: "a" }, "Command Greet not found"],
    ["plugin:window|set_title", { label: "main", value: "t" }, "Command plugin:window|set_title not allowed by ACL"],
    ["plugin:opener|open_url", { url: "file:///etc/passwd" }, "Not allowed to open url file:///etc/passwd"],
  ];
  for (const [cmd, args, text] of cases) {
    const r = await program.run(`return await window.__WV_IPC__.invoke(args[0], args[1]);`, cmd, args);
    assert.deepEqual(r, { __error: text }, cmd);
  }
  const ok = await program.value(`return await window.__WV_IPC__.invoke("greet", { name: "Ann" });`);
  assert.equal(ok, "Hello, Ann! You've been greeted from C++!");
  const name = await program.value(`return await window.__WV_IPC__.invoke("plugin:app|name", {});`);
  assert.equal(name, "Tovrin Vyre");
});

test("a served .wasm module compiles through instantiateStreaming", async () => {
  const wasm = readdirSync(`${paths.webDist}/assets`).find((f) => f.endsWith(".wasm"));
  assert.ok(wasm, "the build carries a WebAssembly module");
  const r = await program.value(
    `const res = await fetch("/assets/" + args[0]);
     const type = res.headers.get("content-type");
     const cors = res.headers.get("access-control-allow-origin");
     // Satisfy whatever the module imports with stand-ins of the right kind.
     const mod = await WebAssembly.compileStreaming(fetch("/assets/" + args[0]));
     const imports = {};
     for (const i of WebAssembly.Module.imports(mod)) {
       imports[i.module] ??= {};
       imports[i.module][i.name] = i.kind === "function" ? () => 0
         : i.kind === "memory" ? new WebAssembly.Memory({ initial: 256, maximum: 32768 })
         : i.kind === "table" ? new WebAssembly.Table({ initial: 0, element: "anyfunc" })
         : new WebAssembly.Global({ value: "i32", mutable: true }, 0);
     }
     const { instance } = await WebAssembly.instantiateStreaming(fetch("/assets/" + args[0]), imports);
     return { type, cors, exports: Object.keys(instance.exports).length };`,
    wasm,
  );
  assert.equal(r.type, "application/wasm");
  assert.equal(r.cors, "tovrin://localhost");
  assert.ok(r.exports > 0);
});

test("assets are answered with their types, unknown routes with the index page", async () => {
  const r = await program.value(`
    const out = {};
    for (const p of ["/", "/favicon.svg", "/some/route", "/index.html?x=1#y", "/favicon%2Esvg"]) {
      const res = await fetch(p);
      out[p] = [res.status, res.headers.get("content-type"), res.headers.get("content-security-policy")];
    }
    return out;`);
  assert.deepEqual(r["/"], [200, "text/html", null]);
  assert.deepEqual(r["/favicon.svg"], [200, "image/svg+xml", null]);
  assert.deepEqual(r["/some/route"], [200, "text/html", null]);
  assert.deepEqual(r["/index.html?x=1#y"], [200, "text/html", null]);
  assert.deepEqual(r["/favicon%2Esvg"], [200, "image/svg+xml", null]);
});

test("a 100 ms timer keeps its rate while the main window is hidden", async () => {
  await program.value(`await window.__WV_IPC__.invoke("plugin:window|hide", { label: "main" });`);
  const visible = await program.value(`return await window.__WV_IPC__.invoke("plugin:window|is_visible", { label: "main" });`);
  assert.equal(visible, false);
  const ticks = await program.value(`
    let n = 0;
    const id = setInterval(() => n++, 100);
    await new Promise((r) => setTimeout(r, 3000));
    clearInterval(id);
    return n;`);
  await program.value(`await window.__WV_IPC__.invoke("plugin:window|show", { label: "main" });`);
  assert.ok(ticks >= 25, `only ${ticks} ticks in 3 s`);
});

test("an iframe of another origin reaches no command", async () => {
  const r = await program.value(
    `return await new Promise((resolve, reject) => {
       const f = document.createElement("iframe");
       window.addEventListener("message", (e) => resolve(JSON.parse(e.data)), { once: true });
       setTimeout(() => reject(new Error("iframe did not report")), 8000);
       f.src = args[0];
       document.body.appendChild(f);
     });`,
    foreignUrl,
  );
  assert.equal(r.bridge, "undefined");
  assert.equal(r.parent, "blocked");
  if (r.handler) assert.equal(r.reply, JSON.stringify({ err: "IPC message refused" }));
});

test("the main frame never leaves the asset origin", async () => {
  await program.value(`location.href = args[0]; await new Promise((r) => setTimeout(r, 1500));`, foreignUrl).catch(() => {});
  const href = await program.value(`return location.href;`);
  assert.equal(href, "tovrin://localhost/index.html");
});

test("the page boots in the desktop shell: the splash goes, the application renders", async () => {
  await program.waitFor(`return !document.getElementById("tv-splash") && document.getElementById("root").children.length > 0;`);
  const r = await program.value(`return { at: typeof window.__tvSplashAt, lang: document.documentElement.lang };`);
  assert.equal(r.at, "number");
});
