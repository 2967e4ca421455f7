// Voice and the link's state in the real program's web view: joining a voice channel shows
// that sound does not travel and what became of the microphone, and never hangs at
// "joining"; with the service stopped the user panel does not say online.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { Desktop, Program, paths } from "./lib/harness.mjs";
import { startDevserver } from "./lib/devserver.mjs";

let desktop, program, site;
const text = (testId) =>
  program.value(`return document.querySelector('[data-testid="${testId}"]')?.textContent ?? null;`);

before(async () => {
  site = await startDevserver();
  desktop = await Desktop.start();
  program = await Program.start(desktop, paths.program);
  await program.waitFor(`return document.readyState === "complete" && !!window.__WV_IPC__;`);
  const tokens = await (
    await fetch(`${site.url}/api/v1/auth/tovrin`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ email: "demo", password: "demo-pass-1", app: "vyre-desktop" }),
    })
  ).json();
  // The page talks to this test's service, signed in as the demo user, in Russian.
  await program.value(
    `const raw = JSON.parse(localStorage.getItem("tovrin-settings") || '{"state":{},"version":0}');
     raw.state.servers = [args[0], "http://127.0.0.1:9"];
     localStorage.setItem("tovrin-settings", JSON.stringify(raw));
     localStorage.setItem("tv-lang", "ru");
     localStorage.setItem("tv-seen-changelog-version", "999.0.0");
     const t = args[1];
     localStorage.setItem("tovrin-auth", JSON.stringify({ version: 0, state: {
       accessToken: t.access_token, refreshToken: t.refresh_token, userId: t.user_id,
       username: t.username, tovrinToken: t.tovrin_token } }));
     setTimeout(() => location.reload(), 0);`,
    site.url,
    tokens,
  );
  await program.waitFor(
    `return document.querySelector('.tv-user-panel')?.dataset.gateway === "online" && !document.getElementById("tv-splash");`,
    { timeoutMs: 20000 },
  );
});

after(async () => {
  await program?.close();
  await desktop?.close();
  await site?.stop();
});

test("joining a voice channel says that sound does not travel and never stays at joining", async () => {
  await program.value(
    `[...document.querySelectorAll(".tv-channel-voice .tv-channel-main")].find((b) => b.textContent.includes("Голосовой")).click();`,
  );
  await program.waitFor(
    `const s = document.querySelector('[data-testid="voice-state"]'); return !!s && s.textContent === "В голосовом канале";`,
    { timeoutMs: 15000 },
  );
  assert.equal(await text("voice-no-audio"), "Звук в этой сборке не передаётся");
  assert.doesNotMatch(await text("voice-dock"), /подключён/);
  // The room lists the user as the service reported it back.
  await program.waitFor(`return (document.querySelector(".tv-voice-members")?.textContent ?? "").includes("Демо");`);
  const error = await text("voice-error");
  // Under Xvfb there is no microphone: that must show rather than pass in silence.
  if (error !== null) assert.match(error, /вас не услышат$/);
  // WebDriver screenshots take tens of seconds here: only when asked for.
  if (process.env.TV_SHOTS_DIR) writeFileSync(join(process.env.TV_SHOTS_DIR, "program-voice.png"), await program.screenshot());
  await program.value(`document.querySelector('[data-testid="voice-dock"] button[title="Отключиться"]').click();`);
  await program.waitFor(`return !document.querySelector('[data-testid="voice-dock"]');`);
});

test("with the service stopped the user panel does not say online", async () => {
  assert.equal(await text("user-status"), "В сети");
  await site.stop();
  site = null;
  await program.waitFor(`return document.querySelector('.tv-user-panel')?.dataset.gateway !== "online";`, { timeoutMs: 15000 });
  assert.notEqual(await text("user-status"), "В сети");
});
