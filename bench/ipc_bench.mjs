// Whole-process figures: start to first IPC, round trip, channel throughput, against the
// bare WebKitGTK baseline. Prints one line per figure.
import { spawn } from "node:child_process";
import { Desktop, Program, launch } from "../tests/desktop/lib/harness.mjs";

const build = process.argv[2];
const runs = 5;
const calls = 2000;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function readLines(run, keys, timeoutMs = 60000) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("no figures: " + run.output())), timeoutMs);
    run.exited.then(({ out }) => {
      clearTimeout(timer);
      const got = {};
      for (const line of out.split("\n")) {
        const [k, ...rest] = line.trim().split(" ");
        if (keys.includes(k)) got[k] = rest.join(" ");
      }
      resolve(got);
    });
  });
}

const desktop = await Desktop.start();
try {
  const bare = { first: [], rt: [] };
  const probe = { first: [], rt: [], channel: [] };
  for (let i = 0; i < runs; i++) {
    const b = await readLines(launch(desktop, `${build}/bench/bare_webview`, ["--calls", String(calls)]), ["first_ipc_ms", "roundtrip_ms"]);
    bare.first.push(Number(b.first_ipc_ms));
    bare.rt.push(Number(b.roundtrip_ms));
    // The probe's page makes the same sequential calls when its hash asks for it.
    const p = await readLines(
      launch(desktop, `${build}/fw_probe`, ["--bench", String(calls)]),
      ["first_ipc_ms", "report"],
    ).catch((e) => ({ error: e }));
    if (p.error) throw p.error;
    probe.first.push(Number(p.first_ipc_ms));
    const rep = JSON.parse(p.report);
    probe.rt.push(rep.roundtrip_ms);
    probe.channel.push(rep.channel_per_s);
  }
  // The real program's command round trip, timed inside its page.
  const program = await Program.start(desktop, `${build}/tovrin-vyre`);
  await program.waitFor(`return !!window.__WV_IPC__ && document.readyState === "complete";`);
  const greet = [];
  for (let i = 0; i < runs; i++) {
    greet.push(
      await program.value(`const t = performance.now();
        for (let k = 0; k < args[0]; k++) await window.__WV_IPC__.invoke("greet", { name: "b" });
        return (performance.now() - t) / args[0];`, calls),
    );
  }
  await program.close();

  const f = (x) => x.toFixed(3);
  console.log(`first_ipc_ms        bare ${f(median(bare.first))}  framework ${f(median(probe.first))}  ratio ${f(median(probe.first) / median(bare.first))}`);
  console.log(`roundtrip_ms        bare ${f(median(bare.rt))}  framework ${f(median(probe.rt))}  ratio ${f(median(probe.rt) / median(bare.rt))}`);
  console.log(`roundtrip_ms        bare ${f(median(bare.rt))}  program greet ${f(median(greet))}  ratio ${f(median(greet) / median(bare.rt))}`);
  console.log(`channel_msgs_per_s  ${Math.round(median(probe.channel))}`);
} finally {
  await desktop.close();
}
