// The command names and argument shapes below are what the host's built-in commands read.
import { afterEach, describe, expect, it } from "vitest";
import { getIdentifier, getName, getVersion } from "./app";
import { ShellUnavailableError } from "./core";
import { LogicalPosition, LogicalSize, PhysicalSize } from "./dpi";
import { listen } from "./event";
import * as autostart from "./plugins/autostart";
import { getCurrent, onOpenUrl } from "./plugins/deepLink";
import { isRegistered, register, unregister } from "./plugins/globalShortcut";
import { isPermissionGranted, requestPermission, sendNotification } from "./plugins/notification";
import { openUrl } from "./plugins/opener";
import { exit, relaunch } from "./plugins/process";
import { check } from "./plugins/updater";
import { FakeIpc, flush, installFakeIpc, removeFakeIpc } from "./testing/fakeIpc";
import { CREATED_EVENT, ERROR_EVENT, getAllWebviewWindows, WebviewWindow } from "./webview";
import { getCurrentWindow, Window } from "./window";

afterEach(removeFakeIpc);

const overlay = new Window("overlay");

describe("command names and arguments", () => {
  it.each<[string, () => Promise<unknown>, string, Record<string, unknown>]>([
    ["getName", getName, "plugin:app|name", {}],
    ["getVersion", getVersion, "plugin:app|version", {}],
    ["getIdentifier", getIdentifier, "plugin:app|identifier", {}],
    [
      "openUrl",
      () => openUrl("https://a.example/x", "firefox"),
      "plugin:opener|open_url",
      { url: "https://a.example/x", with: "firefox" },
    ],
    [
      "openUrl without a program",
      () => openUrl(new URL("mailto:a@b.c")),
      "plugin:opener|open_url",
      { url: "mailto:a@b.c" },
    ],
    ["relaunch", relaunch, "plugin:process|restart", {}],
    ["exit", () => exit(3), "plugin:process|exit", { code: 3 }],
    ["autostart.enable", autostart.enable, "plugin:autostart|enable", {}],
    ["autostart.disable", autostart.disable, "plugin:autostart|disable", {}],
    ["autostart.isEnabled", autostart.isEnabled, "plugin:autostart|is_enabled", {}],
    ["deepLink.getCurrent", getCurrent, "plugin:deep-link|get_current", {}],
    [
      "unregister",
      () => unregister("Alt+O"),
      "plugin:global-shortcut|unregister",
      { shortcuts: ["Alt+O"] },
    ],
    [
      "isRegistered",
      () => isRegistered("Alt+O"),
      "plugin:global-shortcut|is_registered",
      { shortcut: "Alt+O" },
    ],
    ["isPermissionGranted", isPermissionGranted, "plugin:notification|is_permission_granted", {}],
    ["requestPermission", requestPermission, "plugin:notification|request_permission", {}],
    [
      "sendNotification",
      () => sendNotification({ title: "T", body: "B" }),
      "plugin:notification|notify",
      { options: { title: "T", body: "B" } },
    ],
    [
      "sendNotification with icon",
      () => sendNotification({ title: "T", body: "B", icon: "/i.png" }),
      "plugin:notification|notify",
      { options: { title: "T", body: "B", icon: "/i.png" } },
    ],
    ["updater.check", check, "plugin:updater|check", {}],
    ["minimize", () => overlay.minimize(), "plugin:window|minimize", { label: "overlay" }],
    [
      "toggleMaximize",
      () => overlay.toggleMaximize(),
      "plugin:window|toggle_maximize",
      { label: "overlay" },
    ],
    [
      "setAlwaysOnTop",
      () => overlay.setAlwaysOnTop(true),
      "plugin:window|set_always_on_top",
      { label: "overlay", value: true },
    ],
    [
      "setIgnoreCursorEvents",
      () => overlay.setIgnoreCursorEvents(false),
      "plugin:window|set_ignore_cursor_events",
      { label: "overlay", value: false },
    ],
    [
      "setSize",
      () => overlay.setSize(new LogicalSize(216, 340)),
      "plugin:window|set_size",
      { label: "overlay", value: { Logical: { width: 216, height: 340 } } },
    ],
    [
      "setMinSize",
      () => overlay.setMinSize(new PhysicalSize(960, 600)),
      "plugin:window|set_min_size",
      { label: "overlay", value: { Physical: { width: 960, height: 600 } } },
    ],
    [
      "setMinSize(null)",
      () => overlay.setMinSize(null),
      "plugin:window|set_min_size",
      { label: "overlay", value: null },
    ],
    [
      "setPosition",
      () => overlay.setPosition(new LogicalPosition(16, 64)),
      "plugin:window|set_position",
      { label: "overlay", value: { Logical: { x: 16, y: 64 } } },
    ],
    [
      "startDragging",
      () => getCurrentWindow().startDragging(),
      "plugin:window|start_dragging",
      { label: "main" },
    ],
  ])("%s", async (_name, run, cmd, args) => {
    const ipc = installFakeIpc();
    await run();
    expect(ipc.lastCall()).toMatchObject({ cmd, args });
    expect(Object.keys(ipc.lastCall().args).sort()).toEqual(Object.keys(args).sort());
  });

  it("register sends the shortcuts and a channel that receives the presses", async () => {
    const ipc = installFakeIpc((c) =>
      c.cmd.endsWith("|register") ? { later: true } : { ok: null },
    );
    const presses: string[] = [];
    const done = register("CommandOrControl+Shift+O", (e) =>
      presses.push(`${e.shortcut}:${e.state}`),
    );
    await flush();
    const call = ipc.lastCall();
    expect(call.cmd).toBe("plugin:global-shortcut|register");
    expect(call.args["shortcuts"]).toEqual(["CommandOrControl+Shift+O"]);
    const ch = FakeIpc.channelId(call.args["handler"]);
    ipc.deliver([[1, call.id, null]]);
    await done;
    ipc.deliver([[0, ch, { shortcut: "CommandOrControl+Shift+O", id: 1, state: "Pressed" }]]);
    expect(presses).toEqual(["CommandOrControl+Shift+O:Pressed"]);
    await unregister("CommandOrControl+Shift+O");
    expect(ipc.hasCallback(ch)).toBe(false);
  });
});

describe("answers", () => {
  it.each<[string, unknown, () => Promise<unknown>, unknown]>([
    [
      "innerSize",
      { width: 1280, height: 800 },
      () => overlay.innerSize(),
      new PhysicalSize(1280, 800),
    ],
    ["check without release", null, check, null],
    ["deep links at start", ["tovrinvyre://invite/abc"], getCurrent, ["tovrinvyre://invite/abc"]],
  ])("%s", async (_name, answer, run, expected) => {
    installFakeIpc(() => ({ ok: answer }));
    await expect(run()).resolves.toEqual(expected);
  });

  it("getByLabel finds only windows the host has", async () => {
    installFakeIpc(() => ({ ok: ["main", "overlay"] }));
    await expect(Window.getByLabel("overlay")).resolves.toEqual(new Window("overlay"));
    await expect(Window.getByLabel("other")).resolves.toBeNull();
    const all = await getAllWebviewWindows();
    expect(all.map((w) => w.label)).toEqual(["main", "overlay"]);
  });

  it("current window label comes from the bridge", () => {
    installFakeIpc(undefined, "overlay");
    expect(getCurrentWindow().label).toBe("overlay");
  });
});

describe("updater", () => {
  it("downloadAndInstall streams events in order and resolves after Finished", async () => {
    const meta = { rid: 9, currentVersion: "1.0.3", version: "1.0.4", date: null, body: "notes" };
    const ipc = installFakeIpc((c) =>
      c.cmd === "plugin:updater|check" ? { ok: meta } : { later: true },
    );
    const update = await check();
    expect(update).toMatchObject({
      rid: 9,
      version: "1.0.4",
      body: "notes",
      currentVersion: "1.0.3",
    });
    const events: string[] = [];
    const done = update!.downloadAndInstall((e) => events.push(e.event));
    await flush();
    const call = ipc.lastCall();
    expect(call.cmd).toBe("plugin:updater|download_and_install");
    expect(call.args["rid"]).toBe(9);
    const ch = FakeIpc.channelId(call.args["onEvent"]);
    ipc.deliver([
      [0, ch, { event: "Started", data: { contentLength: 10 } }],
      [0, ch, { event: "Progress", data: { chunkLength: 10 } }],
      [0, ch, { event: "Finished" }],
      [1, call.id, null],
    ]);
    await done;
    expect(events).toEqual(["Started", "Progress", "Finished"]);
    expect(ipc.hasCallback(ch)).toBe(false);
  });
});

describe("windows", () => {
  it("onFocusChanged follows focus and blur of its window; its unlisten stops both", async () => {
    let next = 1;
    const ipc = installFakeIpc((c) =>
      c.cmd === "plugin:event|listen" ? { ok: next++ } : { ok: null },
    );
    const seen: boolean[] = [];
    const off = await overlay.onFocusChanged((f) => seen.push(f));
    const listens = ipc.calls.filter((c) => c.cmd === "plugin:event|listen");
    expect(listens.map((c) => [c.args["event"], c.args["target"]])).toEqual([
      ["wv://focus", "overlay"],
      ["wv://blur", "overlay"],
    ]);
    const [focus, blur] = listens.map((c) => c.args["handler"] as number);
    ipc.deliver([
      [3, blur!, { event: "wv://blur", id: 2, payload: null }],
      [3, focus!, { event: "wv://focus", id: 1, payload: null }],
    ]);
    off();
    await flush();
    expect(seen).toEqual([false, true]);
    expect(
      ipc.calls.filter((c) => c.cmd === "plugin:event|unlisten").map((c) => c.args["eventId"]),
    ).toEqual([1, 2]);
  });

  it.each([
    { name: "created", reply: { ok: null }, event: CREATED_EVENT, payload: null },
    {
      name: "refused",
      reply: { err: "Command plugin:webview|create_webview_window not allowed by ACL" },
      event: ERROR_EVENT,
      payload: "Command plugin:webview|create_webview_window not allowed by ACL",
    },
  ])("new WebviewWindow: $name", async ({ reply, event, payload }) => {
    const ipc = installFakeIpc(() => reply);
    const w = new WebviewWindow("overlay", {
      url: "index.html#overlay",
      width: 216,
      height: 340,
      transparent: true,
      visible: false,
    });
    const seen: unknown[] = [];
    await w.once(CREATED_EVENT, (e) => seen.push(["created", e.payload]));
    await w.once(ERROR_EVENT, (e) => seen.push(["error", e.payload]));
    expect(ipc.lastCall()).toMatchObject({
      cmd: "plugin:webview|create_webview_window",
      args: {
        options: {
          label: "overlay",
          url: "index.html#overlay",
          width: 216,
          height: 340,
          transparent: true,
          visible: false,
        },
      },
    });
    await flush();
    expect(seen).toEqual([[event === CREATED_EVENT ? "created" : "error", payload]]);
    // A handler attached after the outcome still learns it.
    const late: unknown[] = [];
    await w.once(event, (e) => late.push(e.payload));
    expect(late).toEqual([payload]);
  });
});

describe("outside the desktop shell", () => {
  it.each<[string, () => Promise<unknown>]>([
    ["invoke-based", getVersion],
    ["window command", () => getCurrentWindow().minimize()],
    ["listen", () => listen("x", () => undefined)],
    ["window event", () => overlay.onResized(() => undefined)],
    ["deep-link events", () => onOpenUrl(() => undefined)],
    ["shortcut with a channel", () => register("Alt+O", () => undefined)],
    ["updater check", check],
  ])("%s rejects with ShellUnavailableError", async (_name, run) => {
    await expect(run()).rejects.toBeInstanceOf(ShellUnavailableError);
  });

  it("a new WebviewWindow reports the error instead of throwing", async () => {
    const w = new WebviewWindow("overlay", {});
    const errors: unknown[] = [];
    await w.once(ERROR_EVENT, (e) => errors.push(e.payload));
    await flush();
    expect(errors).toEqual([new ShellUnavailableError()]);
  });
});
