// The page's start in the real program: the server choice among the user's servers.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { Desktop, Program, paths } from "./lib/harness.mjs";
import { startDevserver } from "./lib/devserver.mjs";

let desktop, program, fast, slow;

before(async () => {
  [fast, slow] = await Promise.all([startDevserver(), startDevserver()]);
  await slow.control("/__test/readyz", { delay_ms: 900 });
  desktop = await Desktop.start();
  program = await Program.start(desktop, paths.program);
  await program.waitFor(`return document.readyState === "complete" && !!window.__WV_IPC__;`);
});

after(async () => {
  await program?.close();
  await desktop?.close();
  await fast?.stop();
  await slow?.stop();
});

test("the page probes the user's servers from the real program and keeps the fastest", async () => {
  await program.value(
    `const raw = JSON.parse(localStorage.getItem("tovrin-settings") || '{"state":{},"version":0}');
     raw.state.servers = args;
     localStorage.setItem("tovrin-settings", JSON.stringify(raw));
     setTimeout(() => location.reload(), 0);`,
    slow.url,
    fast.url,
  );
  await program.waitFor(
    `return JSON.parse(localStorage.getItem("tovrin-settings")).state.apiBase === ${JSON.stringify(fast.url)};`,
    { timeoutMs: 15000 },
  );
  // Both were probed from the program's asset origin.
  for (const s of [fast, slow]) {
    const log = await (await fetch(s.url + "/__test/requests?path=/readyz")).json();
    assert.ok(log.requests.some((r) => r.origin === "tovrin://localhost"), JSON.stringify(log));
  }
});
