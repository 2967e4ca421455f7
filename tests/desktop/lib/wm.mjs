// A window manager on the test desktop (openbox), for what only a window manager does:
// maximizing, minimizing, keeping above, honouring the focus hints.
import { spawn } from "node:child_process";
import { runPy } from "./pyservice.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function startWindowManager(desktop) {
  const child = spawn("openbox", ["--sm-disable"], { stdio: "ignore", env: desktop.env() });
  for (let i = 0; ; i++) {
    const { wm } = JSON.parse(await runPy(desktop, "x11.py", ["wm"]));
    if (wm) break;
    if (i > 100 || child.exitCode !== null) throw new Error("openbox did not start");
    await sleep(100);
  }
  return {
    stop: () =>
      child.exitCode !== null || child.signalCode !== null
        ? Promise.resolve()
        : new Promise((resolve) => {
            child.once("exit", resolve);
            process.kill(child.pid, "SIGTERM");
          }),
  };
}
