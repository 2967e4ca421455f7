import { describe, expect, it } from "vitest";
import { framework, type FrameworkModuleName } from "./native";

// What page code relies on from each module; a wrong alias or a renamed export shows here.
const expected: Record<FrameworkModuleName, string[]> = {
  core: ["invoke", "Channel", "transformCallback", "isShell"],
  event: ["listen", "once", "emit", "emitTo"],
  window: ["getCurrentWindow", "Window"],
  webview: ["WebviewWindow", "getAllWebviewWindows"],
  dpi: ["LogicalSize", "LogicalPosition", "PhysicalSize", "PhysicalPosition"],
  app: ["getName", "getVersion", "getIdentifier"],
  opener: ["openUrl"],
  process: ["relaunch", "exit"],
  autostart: ["enable", "disable", "isEnabled"],
  deepLink: ["getCurrent", "onOpenUrl"],
  globalShortcut: ["register", "unregister", "isRegistered"],
  notification: ["isPermissionGranted", "requestPermission", "sendNotification"],
  updater: ["check", "Update"],
};

describe("framework module loaders", () => {
  it.each(Object.entries(expected))("%s", async (name, exports) => {
    const mod = await framework[name as FrameworkModuleName]();
    expect(Object.keys(mod)).toEqual(expect.arrayContaining(exports));
  });
});
