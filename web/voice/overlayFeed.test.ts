import {
  FakeIpc,
  flush,
  installFakeIpc,
  removeFakeIpc,
  type Call,
} from "@framework/testing/fakeIpc";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { useChatStore } from "@engine/chatStore";
import { useVoicePresenceStore } from "@engine/voicePresenceStore";
import { resetOverlayChannelForTests } from "@shell/overlay/overlayChannel";
import type { OverlayState } from "@shell/overlay/overlayState";
import { useAuthStore } from "@shell/session/session";
import { useSettingsStore } from "@shell/settings/settings";
import { currentOverlayInput, resetOverlayFeedForTests, startOverlayFeed } from "./overlayFeed";
import { resetOverlayWindowForTests } from "./overlayWindow";
import { initialVoiceData, useVoiceStore } from "./voiceStore";

let nextListen = 100;
let windows: string[];
let visible: boolean;

function answer(c: Call) {
  switch (c.cmd) {
    case "plugin:event|listen":
      return { ok: nextListen++ };
    case "plugin:window|get_all_windows":
      return { ok: windows };
    case "plugin:webview|create_webview_window":
      windows.push("overlay");
      return { ok: null };
    case "plugin:window|is_visible":
      return { ok: visible };
    case "plugin:window|show":
      visible = true;
      return { ok: null };
    case "plugin:window|hide":
      visible = false;
      return { ok: null };
    case "plugin:window|cursor_position":
      return { ok: { x: 5, y: 5 } };
    case "plugin:window|monitor_from_point":
      return {
        ok: {
          name: "m",
          position: { x: 0, y: 0 },
          size: { width: 1920, height: 1080 },
          scaleFactor: 1,
        },
      };
    default:
      return { ok: null };
  }
}

const published = (ipc: FakeIpc) =>
  ipc.calls
    .filter((c) => c.cmd === "plugin:event|emit" && c.args["event"] === "tv-overlay-state")
    .map((c) => c.args["payload"] as OverlayState);

function inRoom() {
  useVoiceStore.getState().set({
    channelId: "3005",
    channelName: "Голос",
    peers: { "1002": { id: "1002" }, "1999-unknown": { id: "1999-unknown" } },
  });
}

beforeAll(async () => {
  await Promise.all([
    import("@framework/event"),
    import("@framework/plugins/globalShortcut"),
    import("@framework/webview"),
    import("@framework/window"),
    import("@framework/dpi"),
  ]);
});

beforeEach(() => {
  windows = ["main"];
  visible = false;
  useVoiceStore.setState(initialVoiceData());
  useVoicePresenceStore.setState({ members: {}, speaking: {} });
  useAuthStore.setState({ userId: "1001" });
  useChatStore.setState({
    users: {
      "1001": {
        id: "1001",
        username: "demo",
        display_name: "Демо",
        avatar_url: "/avatars/1001.png",
      },
      "1002": { id: "1002", username: "friend", display_name: "" },
    },
  });
  useSettingsStore.setState({
    apiBase: "http://127.0.0.1:8790",
    overlayCorner: "middle-left",
    overlayEnabled: true,
    overlayHotkey: "Shift+F10",
  });
  vi.useFakeTimers();
});

afterEach(() => {
  resetOverlayFeedForTests();
  resetOverlayWindowForTests();
  resetOverlayChannelForTests();
  removeFakeIpc();
  vi.useRealTimers();
});

describe("currentOverlayInput", () => {
  it("reads the room, merged speaking, names, muting and resolved avatars from the stores", () => {
    inRoom();
    useVoiceStore.getState().set({ speaking: { "1002": false }, selfSpeaking: true, muted: true });
    useVoicePresenceStore.setState({
      speaking: { "1002": true },
      members: {
        "1002": {
          user_id: "1002",
          channel_id: "3005",
          guild_id: "2001",
          muted: true,
          deafened: false,
          streaming: false,
          camera: false,
        },
      },
    });
    expect(currentOverlayInput()).toMatchObject({
      channelName: "Голос",
      inVoice: true,
      me: "1001",
      meName: "Демо",
      selfSpeaking: true,
      muted: true,
      peers: ["1002", "1999-unknown"],
      speaking: { "1002": true, "1999-unknown": false },
      // A held user without a display name goes by the user name; an unknown one gets none.
      names: { "1002": "friend" },
      remoteMuted: { "1002": { muted: true, deafened: false } },
      corner: "middle-left",
      avatars: { "1001": "http://127.0.0.1:8790/avatars/1001.png", "1002": null },
    });
  });

  it("members the gateway reports in the room count as peers; other rooms and the own user do not", () => {
    useVoiceStore
      .getState()
      .set({ channelId: "3005", channelName: "Голос", peers: { "1002": { id: "1002" } } });
    const state = (user_id: string, channel_id: string) => ({
      user_id,
      channel_id,
      guild_id: "2001",
      muted: false,
      deafened: true,
      streaming: false,
      camera: false,
    });
    useVoicePresenceStore.setState({
      members: {
        "1001": state("1001", "3005"),
        "1003": state("1003", "3005"),
        "1004": state("1004", "9999"),
      },
    });
    const input = currentOverlayInput();
    expect(input.peers).toEqual(["1002", "1003"]);
    expect(input.remoteMuted["1003"]).toEqual({ muted: false, deafened: true });
  });

  it("the own name is 'Вы' when the chat store does not hold the own user", () => {
    useChatStore.setState({ users: {} });
    expect(currentOverlayInput().meName).toBe("Вы");
  });
});

describe("startOverlayFeed", () => {
  it("publishes 80 ms after changes, once for several, not for unrelated ones", async () => {
    const ipc = installFakeIpc(answer);
    startOverlayFeed();
    startOverlayFeed();
    await vi.advanceTimersByTimeAsync(0);
    inRoom();
    await vi.advanceTimersByTimeAsync(40);
    useVoiceStore.getState().set({ selfSpeaking: true });
    await vi.advanceTimersByTimeAsync(79);
    expect(published(ipc)).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    const [state] = published(ipc);
    expect(state).toMatchObject({ channelName: "Голос", corner: "middle-left" });
    expect(state!.members.map((m) => [m.name, m.speaking])).toEqual([
      ["Демо", true],
      ["1999-unk", false],
      ["friend", false],
    ]);

    useChatStore.setState({ unreadByChannel: { "3002": 4 } });
    await vi.advanceTimersByTimeAsync(200);
    expect(published(ipc)).toHaveLength(1);
    useSettingsStore.setState({ overlayCorner: "top-right" });
    await vi.advanceTimersByTimeAsync(80);
    expect(published(ipc).map((s) => s.corner)).toEqual(["middle-left", "top-right"]);
  });

  it("answers every hello at once with the full state", async () => {
    const ipc = installFakeIpc(answer);
    startOverlayFeed();
    await vi.advanceTimersByTimeAsync(0);
    const listen = ipc.calls.find(
      (c) => c.cmd === "plugin:event|listen" && c.args["event"] === "tv-overlay-hello",
    )!;
    const hello = () =>
      ipc.deliver([
        [3, listen.args["handler"] as number, { event: "tv-overlay-hello", id: 1, payload: {} }],
      ]);
    hello();
    await flush();
    hello();
    await flush();
    expect(published(ipc)).toHaveLength(2);
    expect(published(ipc)[0]).toMatchObject({
      channelName: null,
      members: [],
      corner: "middle-left",
    });
  });

  it("the hot key shows the window with a hint for 6 s; turning the overlay off hides it", async () => {
    const ipc = installFakeIpc(answer);
    startOverlayFeed();
    await vi.advanceTimersByTimeAsync(0);
    const reg = ipc.lastCall("plugin:global-shortcut|register");
    expect(reg.args["shortcuts"]).toEqual(["Shift+F10"]);
    const press = (state: "Pressed" | "Released") =>
      ipc.deliver([
        [0, FakeIpc.channelId(reg.args["handler"]), { shortcut: "Shift+F10", id: 1, state }],
      ]);

    press("Released");
    await vi.advanceTimersByTimeAsync(0);
    expect(ipc.calls.some((c) => c.cmd.endsWith("create_webview_window"))).toBe(false);
    press("Pressed");
    await vi.advanceTimersByTimeAsync(0);
    expect(visible).toBe(true);
    expect(published(ipc).at(-1)?.hint).toBe(
      "Оверлей Tovrin Vyre включён · зайдите в голосовой канал · Shift+F10 — скрыть",
    );

    inRoom();
    await vi.advanceTimersByTimeAsync(100);
    expect(published(ipc).at(-1)?.hint).toBe("Оверлей Tovrin Vyre · Shift+F10 — скрыть");
    await vi.advanceTimersByTimeAsync(6_000);
    expect(published(ipc).at(-1)?.hint).toBeUndefined();
    expect("hint" in published(ipc).at(-1)!).toBe(false);

    useSettingsStore.setState({ overlayEnabled: false });
    await vi.advanceTimersByTimeAsync(0);
    expect(visible).toBe(false);
    expect(ipc.lastCall("plugin:global-shortcut|unregister").args).toEqual({
      shortcuts: ["Shift+F10"],
    });
  });

  it("a new hot key replaces the old one", async () => {
    const ipc = installFakeIpc(answer);
    startOverlayFeed();
    await vi.advanceTimersByTimeAsync(0);
    useSettingsStore.setState({ overlayHotkey: "Ctrl+Alt+O" });
    await vi.advanceTimersByTimeAsync(0);
    const keys = ipc.calls
      .filter((c) => c.cmd.startsWith("plugin:global-shortcut|"))
      .map((c) => `${c.cmd.split("|")[1]} ${String(c.args["shortcuts"])}`);
    expect(keys).toEqual(["register Shift+F10", "unregister Shift+F10", "register Ctrl+Alt+O"]);
  });
});
