// The main window is dark from its first frame: no light flash of the toolkit's or the web
// view's own background before the page paints its splash.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { Desktop, Program, paths } from "./lib/harness.mjs";
import { PyService } from "./lib/pyservice.mjs";

let desktop, program;

before(async () => {
  desktop = await Desktop.start();
});

after(async () => {
  await program?.close();
  await desktop?.close();
});

test("the screen under the main window is dark from the moment it is mapped", async () => {
  // Watching starts before the program does, so the very first frames are seen.
  const watcher = await PyService.start(desktop, "screen.py", ["watch", "Tovrin Vyre", 1.2], { ready: false });
  program = await Program.start(desktop, paths.program);
  const { samples } = await watcher.waitFor((e) => e.samples, { timeoutMs: 60000 });
  assert.ok(samples.length > 10, `only ${samples.length} samples`);
  // The page's background is #070b14; the splash's gradient ends in it.
  const light = samples.filter(([, spots]) => spots.some(([r, g, b]) => Math.max(r, g, b) > 0x30));
  const first = light[0] && `first at ${light[0][0]} ms: ${JSON.stringify(light[0][1])}`;
  assert.equal(light.length, 0, `${light.length} of ${samples.length} samples show a light pixel, ${first}`);
  // And the page did paint: the splash or the application, not an empty window.
  await program.waitFor(`return document.readyState === "complete";`);
});
