import { installFakeIpc, removeFakeIpc, type Call } from "@framework/testing/fakeIpc";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  enterMiniMode,
  exitMiniMode,
  minimizeWindow,
  runWindowAction,
  useMiniModeStore,
} from "./windowControls";

// The host's side: a window at (100, 50), 1200 × 700 inner, scale 2 unless said otherwise.
function host(maximized: boolean, scale = 2) {
  return installFakeIpc((call: Call) => {
    switch (call.cmd) {
      case "plugin:window|scale_factor":
        return { ok: scale };
      case "plugin:window|is_maximized":
        return { ok: maximized };
      case "plugin:window|outer_position":
        return { ok: { x: 100 * scale, y: 50 * scale } };
      case "plugin:window|inner_size":
        return { ok: { width: 1200 * scale, height: 700 * scale } };
      default:
        return { ok: null };
    }
  });
}

const acts = (calls: Call[]) =>
  calls
    .filter((c) => !/scale_factor|is_maximized|outer_position|inner_size/.test(c.cmd))
    .map((c) => [c.cmd.replace("plugin:window|", ""), c.args.value ?? null]);

beforeEach(async () => {
  await import("@framework/window");
  await import("@framework/dpi");
  useMiniModeStore.setState({ mini: false });
});

afterEach(() => removeFakeIpc());

describe("mini mode", () => {
  it("a maximized window goes mini at its top-right corner and comes back maximized", async () => {
    const ipc = host(true);
    await enterMiniMode();
    expect(useMiniModeStore.getState().mini).toBe(true);
    expect(acts(ipc.calls)).toEqual([
      ["unmaximize", null],
      ["set_min_size", { Logical: { width: 320, height: 420 } }],
      ["set_size", { Logical: { width: 360, height: 560 } }],
      ["set_position", { Logical: { x: 940, y: 50 } }],
      ["set_always_on_top", true],
    ]);
    ipc.calls.length = 0;
    await enterMiniMode();
    expect(ipc.calls).toEqual([]);
    await exitMiniMode();
    expect(useMiniModeStore.getState().mini).toBe(false);
    expect(acts(ipc.calls)).toEqual([
      ["set_always_on_top", false],
      ["set_min_size", { Logical: { width: 960, height: 600 } }],
      ["set_size", { Logical: { width: 1200, height: 700 } }],
      ["set_position", { Logical: { x: 100, y: 50 } }],
      ["maximize", null],
      ["set_focus", null],
    ]);
  });

  it("a window of the normal size is not maximized on the way back", async () => {
    const ipc = host(false, 1);
    await enterMiniMode();
    ipc.calls.length = 0;
    await exitMiniMode();
    expect(acts(ipc.calls).map(([cmd]) => cmd)).not.toContain("maximize");
  });

  it("outside the desktop shell only the page switches", async () => {
    removeFakeIpc();
    await enterMiniMode();
    expect(useMiniModeStore.getState().mini).toBe(true);
    await exitMiniMode();
    expect(useMiniModeStore.getState().mini).toBe(false);
    await expect(minimizeWindow()).resolves.toBeUndefined();
  });

  it("mini is set only after the window operations succeeded", async () => {
    installFakeIpc((call) => (call.cmd === "plugin:window|set_size" ? { err: "no" } : { ok: 1 }));
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    await runWindowAction("mini");
    expect(useMiniModeStore.getState().mini).toBe(false);
    expect(warn).toHaveBeenCalledWith("window control", "mini", "no");
  });
});

describe("window buttons", () => {
  it.each<["minimize" | "toggleMaximize" | "close", string]>([
    ["minimize", "minimize"],
    ["toggleMaximize", "toggle_maximize"],
    ["close", "close"],
  ])("%s sends %s to the current window", async (action, cmd) => {
    const ipc = installFakeIpc();
    await runWindowAction(action);
    expect(ipc.calls.map((c) => [c.cmd, c.args])).toEqual([
      [`plugin:window|${cmd}`, { label: "main" }],
    ]);
  });
});
