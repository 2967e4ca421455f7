// The framework's channels in a real web view, through the framework's own probe program.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { Desktop, Program, paths } from "./lib/harness.mjs";

let desktop, probe;

before(async () => {
  desktop = await Desktop.start();
  probe = await Program.start(desktop, paths.probe);
  await probe.waitFor(`return !!window.__WV_IPC__ && document.readyState === "complete";`);
});

after(async () => {
  await probe?.close();
  await desktop?.close();
});

test("a channel delivers 1,000 messages in order before its call resolves", async () => {
  const r = await probe.value(`
    const seen = [];
    let resolvedAfter = -1;
    const id = window.__WV_IPC__.transformCallback((m) => seen.push(m.n));
    const answer = await window.__WV_IPC__.invoke("stream", { count: 1000, onEvent: "__CHANNEL__:" + id });
    resolvedAfter = seen.length;
    const inOrder = seen.every((n, i) => n === i);
    return { answer, resolvedAfter, inOrder, total: seen.length };`);
  assert.deepEqual(r, { answer: 1000, resolvedAfter: 1000, inOrder: true, total: 1000 });
});

test("a bad channel argument rejects with the argument error", async () => {
  const r = await probe.run(`return await window.__WV_IPC__.invoke("stream", { count: -1, onEvent: "__CHANNEL__:5" });`);
  assert.match(r.__error, /^invalid args `count` for command `stream`/);
});

test("events reach the listeners of the page", async () => {
  const r = await probe.value(`
    const got = [];
    const handler = window.__WV_IPC__.transformCallback((e) => got.push(e.payload));
    const id = await window.__WV_IPC__.invoke("plugin:event|listen", { event: "tv-x", target: { kind: "Any" }, handler });
    await window.__WV_IPC__.invoke("plugin:event|emit", { event: "tv-x", payload: { a: 1 } });
    await new Promise((r) => setTimeout(r, 200));
    await window.__WV_IPC__.invoke("plugin:event|unlisten", { event: "tv-x", eventId: id });
    await window.__WV_IPC__.invoke("plugin:event|emit", { event: "tv-x", payload: { a: 2 } });
    await new Promise((r) => setTimeout(r, 200));
    return got;`);
  assert.deepEqual(r, [{ a: 1 }]);
});

test("a call with a channel that is answered at once still resolves, every time", async () => {
  // Its answer can reach the page before the reply that says it will come later.
  const r = await probe.value(`
    const id = window.__WV_IPC__.transformCallback(() => {});
    const answers = [];
    for (let k = 0; k < 200; k++)
      answers.push(await Promise.race([
        window.__WV_IPC__.invoke("at_once", { onEvent: "__CHANNEL__:" + id }),
        new Promise((r) => setTimeout(() => r("lost"), 2000)),
      ]));
    return answers.filter((a) => a !== true).length;`);
  assert.equal(r, 0);
});
