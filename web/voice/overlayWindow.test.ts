import { flush, installFakeIpc, removeFakeIpc, type Call } from "@framework/testing/fakeIpc";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { OverlayCorner } from "@shell/overlay/overlayCorners";
import { useSettingsStore } from "@shell/settings/settings";
import {
  onOverlayShown,
  overlayWindowPosition,
  resetOverlayWindowForTests,
  toggleOverlayWindow,
  type MonitorArea,
} from "./overlayWindow";
import { useVoiceStore } from "./voiceStore";

const fullHd: MonitorArea = {
  position: { x: 0, y: 0 },
  size: { width: 1920, height: 1080 },
  scaleFactor: 1,
};
const rightHiDpi: MonitorArea = {
  position: { x: 1920, y: -200 },
  size: { width: 3840, height: 2160 },
  scaleFactor: 2,
};
const tiny: MonitorArea = {
  position: { x: 10, y: 20 },
  size: { width: 200, height: 300 },
  scaleFactor: 1,
};

describe("overlayWindowPosition", () => {
  it.each<[string, OverlayCorner, MonitorArea, { x: number; y: number }]>([
    ["top-left", "top-left", fullHd, { x: 16, y: 16 }],
    ["top-right: 16 px from the right edge", "top-right", fullHd, { x: 1688, y: 16 }],
    ["middle-left: vertically centred", "middle-left", fullHd, { x: 16, y: 370 }],
    ["bottom-left: 64 px above the bottom", "bottom-left", fullHd, { x: 16, y: 676 }],
    ["scaled monitor off the origin, top-right", "top-right", rightHiDpi, { x: 5296, y: -168 }],
    ["scaled monitor, bottom-left", "bottom-left", rightHiDpi, { x: 1952, y: 1152 }],
    ["clamped to a monitor smaller than the window", "bottom-left", tiny, { x: 10, y: 20 }],
  ])("%s", (_, corner, monitor, want) => {
    expect(overlayWindowPosition(corner, monitor)).toEqual(want);
  });
});

interface Host {
  windows: string[];
  visible: boolean;
  createFails?: string;
  cursor: { x: number; y: number } | null;
}
let host: Host;

const monitorOf = (m: MonitorArea) => ({ name: "m", ...m });

function answer(c: Call) {
  switch (c.cmd) {
    case "plugin:window|get_all_windows":
      return { ok: host.windows };
    case "plugin:webview|create_webview_window":
      if (host.createFails) return { err: host.createFails };
      host.windows.push("overlay");
      return { ok: null };
    case "plugin:window|is_visible":
      return { ok: host.visible };
    case "plugin:window|show":
      host.visible = true;
      return { ok: null };
    case "plugin:window|hide":
      host.visible = false;
      return { ok: null };
    case "plugin:window|cursor_position":
      return host.cursor ? { ok: host.cursor } : { err: "no pointer" };
    case "plugin:window|monitor_from_point":
      return {
        ok:
          (c.args["value"] as { x: number }).x >= 1920 ? monitorOf(rightHiDpi) : monitorOf(fullHd),
      };
    case "plugin:window|primary_monitor":
      return { ok: monitorOf(fullHd) };
    default:
      return { ok: null };
  }
}

beforeAll(async () => {
  await Promise.all([
    import("@framework/webview"),
    import("@framework/window"),
    import("@framework/dpi"),
  ]);
});

beforeEach(() => {
  host = { windows: ["main"], visible: false, cursor: { x: 2500, y: 300 } };
  useVoiceStore.getState().set({ error: null });
  useSettingsStore.setState({ overlayCorner: "top-right" });
});

afterEach(() => {
  resetOverlayWindowForTests();
  removeFakeIpc();
});

describe("toggleOverlayWindow in the desktop shell", () => {
  it("creates the hidden click-through window, places it under the pointer, shows it; then hides it", async () => {
    const ipc = installFakeIpc(answer);
    const shown = vi.fn();
    onOverlayShown(shown);
    expect(await toggleOverlayWindow()).toBe(true);

    const create = ipc.lastCall("plugin:webview|create_webview_window").args["options"];
    expect(create).toEqual({
      label: "overlay",
      url: "index.html#overlay",
      title: "Tovrin Vyre overlay",
      width: 216,
      height: 340,
      transparent: true,
      decorations: false,
      alwaysOnTop: true,
      skipTaskbar: true,
      focus: false,
      focusable: false,
      visible: false,
      resizable: false,
      shadow: false,
    });
    expect(ipc.lastCall("plugin:window|set_ignore_cursor_events").args).toEqual({
      label: "overlay",
      value: true,
    });
    expect(ipc.lastCall("plugin:window|monitor_from_point").args).toEqual({
      label: "main",
      value: { x: 2500, y: 300 },
    });
    expect(ipc.lastCall("plugin:window|set_position").args).toEqual({
      label: "overlay",
      value: { Physical: { x: 5296, y: -168 } },
    });
    const order = ipc.calls
      .map((c) => c.cmd)
      .filter((c) => /create|ignore|set_position|\|show/.test(c));
    expect(order).toEqual([
      "plugin:webview|create_webview_window",
      "plugin:window|set_ignore_cursor_events",
      "plugin:window|set_position",
      "plugin:window|show",
    ]);
    expect(shown).toHaveBeenCalledTimes(1);

    expect(await toggleOverlayWindow()).toBe(false);
    expect(ipc.lastCall().cmd).toBe("plugin:window|hide");
    expect(ipc.calls.filter((c) => c.cmd.endsWith("create_webview_window"))).toHaveLength(1);
  });

  it("an existing hidden window is reused; without a pointer the primary monitor is used", async () => {
    host.windows.push("overlay");
    host.cursor = null;
    useSettingsStore.setState({ overlayCorner: "bottom-left" });
    const ipc = installFakeIpc(answer);
    expect(await toggleOverlayWindow(true)).toBe(true);
    expect(ipc.calls.some((c) => c.cmd.endsWith("create_webview_window"))).toBe(false);
    expect(ipc.lastCall("plugin:window|set_position").args["value"]).toEqual({
      Physical: { x: 16, y: 676 },
    });
    // Asked to hide something hidden, or to show it again: no second creation either way.
    expect(await toggleOverlayWindow(true)).toBe(true);
    expect(ipc.calls.filter((c) => c.cmd === "plugin:window|show")).toHaveLength(1);
  });

  it("a failure becomes the voice notice", async () => {
    host.createFails = "window could not be created";
    installFakeIpc(answer);
    expect(await toggleOverlayWindow(true)).toBe(false);
    await flush();
    expect(useVoiceStore.getState().error).toBe("Оверлей недоступен: window could not be created");
  });
});

describe("toggleOverlayWindow outside the desktop shell", () => {
  it("opens and closes a 216 × 340 pop-up named tv-overlay", async () => {
    const popup = { closed: false, close: vi.fn(() => (popup.closed = true)) };
    const open = vi.spyOn(window, "open").mockReturnValue(popup as unknown as Window);
    expect(await toggleOverlayWindow()).toBe(true);
    expect(open).toHaveBeenCalledWith(
      expect.stringMatching(/\/index\.html#overlay$/),
      "tv-overlay",
      "popup=yes,width=216,height=340",
    );
    expect(await toggleOverlayWindow()).toBe(false);
    expect(popup.close).toHaveBeenCalled();
  });

  it("a blocked pop-up is reported", async () => {
    vi.spyOn(window, "open").mockReturnValue(null);
    expect(await toggleOverlayWindow(true)).toBe(false);
    expect(useVoiceStore.getState().error).toBe("Оверлей недоступен: pop-up blocked");
  });
});
