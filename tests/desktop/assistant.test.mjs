// The local assistant in the real program: the real bridge script, launched from a fake
// agent folder, streams its answer; with the bridge gone a fake model server answers.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { cpSync, readdirSync, readFileSync, renameSync } from "node:fs";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { Desktop, Program, paths } from "./lib/harness.mjs";

const fixtures = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "assistant", "tests", "fixtures");
let desktop, program, agentDir, modelServer;

// Every process whose command line names this test's home: the bridge, which would
// otherwise wait 45 idle minutes.
function ownProcesses() {
  const out = [];
  for (const pid of readdirSync("/proc").filter((p) => /^\d+$/.test(p))) {
    try {
      const cmd = readFileSync(`/proc/${pid}/cmdline`, "utf8");
      if (cmd.includes(desktop.home) && cmd.includes("tovrin_bridge.py")) out.push(Number(pid));
    } catch {}
  }
  return out;
}

const stream = (prompt) =>
  program.value(
    `const events = [];
     const id = window.__WV_IPC__.transformCallback((e) => events.push(e));
     const answer = await window.__WV_IPC__.invoke("tovrin_llm_stream", { prompt: args[0], agentDir: args[1], onEvent: "__CHANNEL__:" + id });
     return { answer, events };`,
    prompt,
    agentDir,
  );

before(async () => {
  desktop = await Desktop.start();
  agentDir = join(desktop.home, "agent");
  cpSync(join(fixtures, "agent"), agentDir, { recursive: true });
  program = await Program.start(desktop, paths.program);
  await program.waitFor(`return document.readyState === "complete" && !!window.__WV_IPC__;`);
});

after(async () => {
  await program?.close();
  for (const pid of ownProcesses()) try { process.kill(pid, "SIGKILL"); } catch {}
  if (modelServer) modelServer.kill("SIGKILL");
  await desktop?.close();
});

test("the bridge starts from the agent folder: stopped, then starting, then ready", async () => {
  const first = await program.value(`return await window.__WV_IPC__.invoke("tovrin_llm_status", { agentDir: args[0] });`, agentDir);
  assert.equal(first.state, "stopped");
  const states = new Set();
  const started = await program.value(`return await window.__WV_IPC__.invoke("tovrin_llm_status", { agentDir: args[0], start: true });`, agentDir);
  states.add(started.state);
  const end = Date.now() + 30000;
  for (;;) {
    const s = await program.value(`return await window.__WV_IPC__.invoke("tovrin_llm_status", { agentDir: args[0] });`, agentDir);
    states.add(s.state);
    if (s.state === "ready") {
      assert.ok(s.port >= 18790 && s.port <= 18799, JSON.stringify(s));
      break;
    }
    assert.ok(Date.now() < end, "no ready bridge: " + JSON.stringify(s));
    await new Promise((r) => setTimeout(r, 200));
  }
  assert.ok(states.has("starting") || states.has("loading"), [...states].join(","));
});

test("a question streams its pieces in order, then the answer", async () => {
  const r = await stream("растущий текст");
  assert.equal(r.answer, "Привет, мир");
  const text = r.events.filter((e) => e.kind === "delta").map((e) => e.text).join("");
  assert.equal(text, "Привет, мир");
  assert.equal(r.events.some((e) => e.kind === "fallback"), false);
});

test("with the bridge gone, a local model server answers with the fallback mark", async () => {
  // The bridge dies and the agent can no longer start one.
  for (const pid of ownProcesses()) process.kill(pid, "SIGKILL");
  renameSync(join(agentDir, "morvane.py"), join(agentDir, "morvane.py.off"));
  // LM Studio's port: the program asks it exactly there.
  modelServer = spawn("python3", [join(fixtures, "fake_model_server.py"), "--port", "1234", "--models", "test-chat-model", "--reply", "Ответ модели"], { stdio: "ignore" });
  for (let i = 0; i < 50; i++) {
    try { if ((await fetch("http://127.0.0.1:1234/v1/models")).ok) break; } catch {}
    await new Promise((r) => setTimeout(r, 100));
  }
  const r = await stream("вопрос без моста");
  const fallback = r.events.find((e) => e.kind === "fallback");
  assert.match(fallback?.reason ?? "", /^Tovrin не найден в «/, JSON.stringify(r));
  assert.match(r.answer, /^Ответ модели\n\n_\(ответ LM Studio — Tovrin не найден в «/);
});
