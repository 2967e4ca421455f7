// Whole-process figures of the probe and of the real program, each against the bare
// WebKitGTK host in the mode that does the same work, run by run in turn (interleaved) so
// that a change of machine load reaches both sides alike. Prints one line per figure:
// medians with min–max over the runs, and the ratio (median of the per-run ratios).
//
//   node bench/program_bench.mjs BUILD [RUNS]
import { cpSync, mkdtempSync, readFileSync, readdirSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { Desktop, Program, launch } from "../tests/desktop/lib/harness.mjs";
import { startDevserver } from "../tests/desktop/lib/devserver.mjs";

const build = process.argv[2];
// At least 7 runs; BENCH_TRY_RUNS lowers it only for trying the script out.
const RUNS = Number(process.env.BENCH_TRY_RUNS) || Math.max(7, Number(process.argv[3] || 7));
const CALLS = 2000;
const SETTLE_MS = 4000; // after the screen is present, before memory is read
const LOGIN = '[data-testid="signed-out"]';
const SIGNED_IN = '[data-testid="signed-in"]';
const PAYLOADS = [
  ["1 KB", 1000, 400],
  ["100 KB", 100_000, 100],
  ["1 MB", 1_000_000, 20],
];

const program = `${build}/tovrin-vyre`;
const bare = `${build}/bench/bare_webview`;
const probe = `${build}/fw_probe`;
const dist = `${build}/web-dist`;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// ---- statistics and output ------------------------------------------------------------

const sorted = (xs) => [...xs].sort((a, b) => a - b);
function median(xs) {
  const s = sorted(xs);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}
const span = (xs, d) => `${median(xs).toFixed(d)} (${Math.min(...xs).toFixed(d)}–${Math.max(...xs).toFixed(d)})`;
const lines = [];
function figure(name, unit, base, prog, target, d = 2) {
  const ratios = prog.map((p, i) => p / base[i]);
  const line = `${name.padEnd(44)} bare ${span(base, d)} ${unit}  program ${span(prog, d)} ${unit}  ratio ${span(ratios, 3)}${target ? `  target ${target}` : ""}`;
  lines.push(line);
  console.log(line);
}
function single(name, text) {
  const line = `${name.padEnd(44)} ${text}`;
  lines.push(line);
  console.log(line);
}

// ---- processes ------------------------------------------------------------------------

// A home of its own for one launch, so that every start is a first start with empty storage.
function freshHome(desktop) {
  const home = mkdtempSync(join(desktop.home, "run-"));
  const env = { HOME: home, TMPDIR: home };
  for (const [k, sub] of [["XDG_DATA_HOME", "data"], ["XDG_CACHE_HOME", "cache"], ["XDG_CONFIG_HOME", "config"], ["XDG_STATE_HOME", "state"]]) env[k] = join(home, sub);
  return { home, env };
}

// Lines "key value" from a process's output as they come; resolves when every key is seen.
function watch(run, keys, timeoutMs = 30000) {
  return new Promise((resolve, reject) => {
    const got = {};
    const timer = setTimeout(() => {
      clearInterval(poll);
      reject(new Error(`no ${keys.filter((k) => !(k in got)).join(", ")} in: ${run.output().slice(-2000)}`));
    }, timeoutMs);
    const poll = setInterval(() => {
      for (const line of run.output().split("\n")) {
        const m = /^(\S+)\s+(.*)$/.exec(line.trim());
        if (m && keys.includes(m[1]) && !(m[1] in got)) got[m[1]] = m[2];
        // The bare host writes a page's "done" message as roundtrip_ms <text>.
        const p = /^roundtrip_ms present (\S+)$/.exec(line.trim());
        if (p && keys.includes("present") && !("present" in got)) got.present = p[1];
      }
      if (keys.every((k) => k in got)) {
        clearTimeout(timer);
        clearInterval(poll);
        resolve(got);
      }
    }, 5);
    run.exited.then(({ code, signal }) => {
      if (keys.every((k) => k in got)) return;
      clearTimeout(timer);
      clearInterval(poll);
      reject(new Error(`exited (${code ?? signal}) before ${keys.join(", ")}: ${run.output().slice(-2000)}`));
    });
  });
}

// PSS and anonymous memory (kB) of a process and everything it started, by process name.
function memoryOf(rootPid) {
  const parent = new Map();
  const name = new Map();
  for (const d of readdirSync("/proc")) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, "utf8");
      const close = stat.lastIndexOf(")");
      name.set(Number(d), stat.slice(stat.indexOf("(") + 1, close));
      parent.set(Number(d), Number(stat.slice(close + 2).split(" ")[1]));
    } catch {}
  }
  const tree = [rootPid];
  for (let i = 0; i < tree.length; i++) for (const [pid, pp] of parent) if (pp === tree[i]) tree.push(pid);
  const out = { total: { pss: 0, anon: 0 } };
  for (const pid of tree) {
    let text;
    try {
      text = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
    } catch {
      continue;
    }
    const field = (k) => Number(new RegExp(`^${k}:\\s+(\\d+)`, "m").exec(text)?.[1] ?? 0);
    const key = pid === rootPid ? "host" : /^WebKitWeb/.test(name.get(pid)) ? "web" : /^WebKitNetwork/.test(name.get(pid)) ? "network" : "other";
    out[key] ??= { pss: 0, anon: 0 };
    for (const o of [out[key], out.total]) {
      o.pss += field("Pss");
      o.anon += field("Pss_Anon");
    }
  }
  return out;
}

// The web build as the bare host serves it, with a script at the top of the page that
// reports when `selector` first matches (through the bare host's "done" message, as the
// time since DOMContentLoaded) and, for the signed-in runs, puts the session in storage.
function bareDist(desktop, selector, seed) {
  const dir = mkdtempSync(join(desktop.home, "dist-"));
  cpSync(dist, dir, { recursive: true });
  const seedJs = seed
    ? `if(!localStorage.getItem("tovrin-auth")){${Object.entries(seed).map(([k, v]) => `localStorage.setItem(${JSON.stringify(k)},${JSON.stringify(v)});`).join("")}}`
    : "";
  const probeJs = `<script>${seedJs}(()=>{const sel=${JSON.stringify(selector)};const seen=()=>{if(!document.querySelector(sel))return false;const n=performance.getEntriesByType("navigation")[0];webkit.messageHandlers.done.postMessage("present "+(performance.now()-n.domContentLoadedEventStart));return true;};const o=new MutationObserver(()=>{if(seen())o.disconnect();});o.observe(document,{childList:true,subtree:true});})();</script>`;
  const index = join(dir, "index.html");
  writeFileSync(index, readFileSync(index, "utf8").replace("<head>", "<head>" + probeJs));
  return dir;
}

// One start of the bare host on the web build: first IPC (DOMContentLoaded) and the moment
// `selector` matched, both in ms since its start; memory when `settle` is given.
async function bareStart(desktop, dir, { settle = 0, env = {} } = {}) {
  const run = launch(desktop, bare, ["--dir", dir, "--scheme", "tovrin", "--calls", "1", "--idle", "120"], { ...freshHome(desktop).env, ...env });
  try {
    const got = await watch(run, ["first_ipc_ms", "present"]);
    const first = Number(got.first_ipc_ms);
    const r = { first, present: first + Number(got.present) };
    if (settle) {
      await sleep(settle);
      r.memory = memoryOf(run.child.pid);
    }
    return r;
  } finally {
    await run.stop();
  }
}

// One start of the real program, launched directly (no automation), with its start-up
// marks; memory when `settle` is given.
async function programStart(desktop, selector, { settle = 0, env = null } = {}) {
  const run = launch(desktop, program, [], { ...(env ?? freshHome(desktop).env), FW_TRACE_START: selector });
  try {
    const got = await waitMarks(run, ["windows_created", "page_request", "dom_content_loaded", "first_ipc_answer", "present"]);
    if (settle) {
      await sleep(settle);
      got.memory = memoryOf(run.child.pid);
    }
    return got;
  } finally {
    await run.stop();
  }
}

async function waitMarks(run, names, timeoutMs = 30000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const text = run.output();
    const got = {};
    for (const n of names) {
      const m = new RegExp(`^fw-trace ${n}_ms (\\S+)`, "m").exec(text);
      if (m) got[n] = Number(m[1]);
    }
    if (names.every((n) => n in got)) return got;
    if (Date.now() > end || run.child.exitCode !== null) throw new Error(`program: no ${names.join(", ")} in: ${text.slice(-2000)}`);
    await sleep(5);
  }
}

// ---- the runs -------------------------------------------------------------------------

const kb = (x) => x / 1024; // kB from smaps -> MB
function memoryFigures(label, b, p) {
  const get = (runs, who, what) => runs.map((m) => kb(m[who]?.[what] ?? 0));
  figure(`memory ${label}: PSS of all processes`, "MB", get(b, "total", "pss"), get(p, "total", "pss"), label === "signed in" ? "≤ 1.15× and < 252 MB" : "", 1);
  figure(`memory ${label}: anonymous, all processes`, "MB", get(b, "total", "anon"), get(p, "total", "anon"), "", 1);
  for (const who of ["host", "web", "network"]) {
    figure(`memory ${label}: PSS ${who} process`, "MB", get(b, who, "pss"), get(p, who, "pss"), "", 1);
    figure(`memory ${label}: anonymous ${who} process`, "MB", get(b, who, "anon"), get(p, who, "anon"), "", 1);
  }
}

// The program's page timing a command in its own page (through automation), as the bare
// host times its --payload round trips in its page.
const greetLoop = `const name = "x".repeat(args[1]); const t = performance.now();
  for (let k = 0; k < args[0]; k++) await window.__WV_IPC__.invoke("greet", { name });
  return (performance.now() - t) / args[0];`;

const desktop = await Desktop.start();
// Automation sessions run on a bus of their own: the program is single-instance per bus.
const driven = await Desktop.start();
let site, session;
try {
  const f = {};
  const add = (k, v) => (f[k] ??= []).push(v);
  const mem = { bareLogin: [], progLogin: [], bareIn: [], progIn: [] };

  // The stand-in service and an account on it; the signed-in runs find the session in
  // their page's storage at start.
  site = await startDevserver();
  const answer = await fetch(site.url + "/api/v1/auth/register", {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ email: "bench@example.invalid", username: "bench", password: "bench-pass-1" }),
  }).then((r) => r.json());
  const seed = {
    "tovrin-auth": JSON.stringify({
      state: { accessToken: answer.access_token, refreshToken: answer.refresh_token, userId: answer.user_id, username: answer.username, tovrinToken: answer.tovrin_token ?? null },
      version: 0,
    }),
    "tovrin-settings": JSON.stringify({ state: { servers: [site.url, "http://127.0.0.1:9"] }, version: 0 }),
  };
  // The program's storage is seeded once through automation, then every signed-in run
  // starts the program directly on that home.
  const progSignedIn = freshHome(driven);
  {
    const p = await Program.start(driven, program, { env: progSignedIn.env });
    await p.waitFor(`return !!window.__WV_IPC__ && document.readyState === "complete";`);
    await p.value(`for (const [k, v] of Object.entries(args[0])) localStorage.setItem(k, v); setTimeout(() => location.reload(), 0);`, seed);
    await p.waitFor(`return !!document.querySelector(${JSON.stringify(SIGNED_IN)});`, { timeoutMs: 20000 });
    await sleep(1000);
    await p.close();
  }
  session = await Program.start(driven, program, { env: freshHome(driven).env });
  await session.waitFor(`return !!window.__WV_IPC__ && document.readyState === "complete";`, { timeoutMs: 20000 });

  const loginDist = bareDist(desktop, LOGIN, null);
  const signedInDist = bareDist(desktop, SIGNED_IN, seed);
  for (let i = 0; i < RUNS; i++) {
    process.stderr.write(`run ${i + 1}/${RUNS}\n`);
    // The host's own cost: the probe against the trivial page.
    const b = await watch(launch(desktop, bare, ["--calls", String(CALLS)], freshHome(desktop).env), ["first_ipc_ms", "roundtrip_ms"]);
    add("bare.first", Number(b.first_ipc_ms));
    add("bare.rt", Number(b.roundtrip_ms));
    const p = await watch(launch(desktop, probe, ["--bench", String(CALLS)], freshHome(desktop).env), ["first_ipc_ms", "report"]);
    add("probe.first", Number(p.first_ipc_ms));
    const rep = JSON.parse(p.report);
    add("probe.rt", rep.roundtrip_ms);
    add("probe.channel", rep.channel_per_s);

    // The real program's start against the bare host on the same web build; memory at
    // the login screen once it has settled.
    const bd = await bareStart(desktop, loginDist, { settle: SETTLE_MS });
    add("bare.dir.first", bd.first);
    add("bare.dir.login", bd.present);
    mem.bareLogin.push(bd.memory);
    const pr = await programStart(desktop, LOGIN, { settle: SETTLE_MS });
    add("prog.first", pr.first_ipc_answer);
    add("prog.login", pr.present);
    add("prog.page", pr.page_request);
    add("prog.window", pr.windows_created);
    add("prog.dcl", pr.dom_content_loaded);
    mem.progLogin.push(pr.memory);

    // Signed in: the main layout against the bare host showing the same web build.
    const bs = await bareStart(desktop, signedInDist, { settle: SETTLE_MS });
    add("bare.signedin", bs.present);
    mem.bareIn.push(bs.memory);
    const ps = await programStart(desktop, SIGNED_IN, { settle: SETTLE_MS, env: progSignedIn.env });
    add("prog.signedin", ps.present);
    mem.progIn.push(ps.memory);

    // Round trips of a real command against the bare host's --payload.
    const b1 = await watch(launch(desktop, bare, ["--calls", String(CALLS)], freshHome(desktop).env), ["roundtrip_ms"]);
    add("bare.rt1", Number(b1.roundtrip_ms));
    add("prog.rt1", await session.value(greetLoop, CALLS, 1));
    for (const [label, size, calls] of PAYLOADS) {
      const bp = await watch(launch(desktop, bare, ["--calls", String(calls), "--payload", String(size)], freshHome(desktop).env), ["roundtrip_ms"]);
      add(`bare.rt.${label}`, Number(bp.roundtrip_ms));
      add(`prog.rt.${label}`, await session.value(greetLoop, calls, size));
    }
  }
  console.log("");
  figure("probe: start to first IPC", "ms", f["bare.first"], f["probe.first"], "≤ 1.20× (trivial page)", 1);
  figure("probe: IPC round trip", "ms", f["bare.rt"], f["probe.rt"], "≤ 1.20× (trivial page)", 4);
  single("probe: channel", `${span(f["probe.channel"], 0)} messages/s  target ≥ 100,000`);
  figure("program: start to first IPC answer", "ms", f["bare.first"], f["prog.first"], "(trivial page)", 1);
  figure("program: start to first IPC answer", "ms", f["bare.dir.first"], f["prog.first"], "≤ 1.10× (--dir)", 1);
  figure("program: start to DOMContentLoaded", "ms", f["bare.dir.first"], f["prog.dcl"], "(--dir, same build)", 1);
  figure("program: start to login screen present", "ms", f["bare.dir.login"], f["prog.login"], "≤ 1.05× (--dir)", 1);
  figure("program: start to signed-in layout present", "ms", f["bare.signedin"], f["prog.signedin"], "(--dir)", 1);
  single("program: start to main window created", `${span(f["prog.window"], 1)} ms`);
  single("program: start to its first page request", `${span(f["prog.page"], 1)} ms`);
  figure("round trip greet, 1 character", "ms", f["bare.rt1"], f["prog.rt1"], "(trivial page)", 4);
  for (const [label] of PAYLOADS)
    figure(`round trip greet, ${label}`, "ms", f[`bare.rt.${label}`], f[`prog.rt.${label}`], label === "1 KB" ? "≤ 1.10× (--payload)" : "≤ 1.15× (--payload)", 3);
  memoryFigures("login screen", mem.bareLogin, mem.progLogin);
  memoryFigures("signed in", mem.bareIn, mem.progIn);

  const assets = readdirSync(join(dist, "assets"));
  const main = assets.find((n) => /^index-.*\.js$/.test(n));
  const size = statSync(join(dist, "assets", main)).size;
  single("main script size", `${size.toLocaleString("en")} bytes (${main}); budget 2,036,836, target ≤ 478,556`);
} finally {
  await session?.close();
  await driven.close();
  await desktop.close();
  await site?.stop();
}
