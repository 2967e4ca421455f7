import { installFakeIpc } from "@framework/testing/fakeIpc";
import { describe, expect, it, vi } from "vitest";
import { useChatStore } from "@engine/chatStore";
import { useSettingsStore } from "@shell/settings/settings";
import { useVoiceStore } from "@voice/voiceStore";
import { startDesktopIntegration, trayUnreadOf } from "./desktopIntegration";

describe("trayUnreadOf", () => {
  it.each([
    [{}, {}, { count: 0, mention: false }],
    [{ a: 2, b: 3 }, { a: 0 }, { count: 5, mention: false }],
    [{ a: 1 }, { b: 1 }, { count: 1, mention: true }],
  ])("%j %j", (unreadByChannel, mentionsByChannel, want) => {
    expect(trayUnreadOf({ unreadByChannel, mentionsByChannel })).toEqual(want);
  });
});

describe("startDesktopIntegration", () => {
  it("drives close-to-tray, capture exclusion and the badge (at most every 500 ms, on change)", async () => {
    // Loaded before the fake clock starts, so that the commands' module load is instant.
    await import("@framework/core");
    await import("@framework/event");
    vi.useFakeTimers();
    const ipc = installFakeIpc();
    useSettingsStore.setState({ closeToTray: false, hideFromCapture: false });
    startDesktopIntegration();
    startDesktopIntegration();
    await vi.advanceTimersByTimeAsync(0);
    const sent = (cmd: string) => ipc.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
    expect(sent("set_close_to_tray")).toEqual([{ enabled: false }]);
    expect(sent("set_exclude_from_capture")).toEqual([]);

    useSettingsStore.getState().setPartial({ hideFromCapture: true, closeToTray: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(sent("set_close_to_tray")).toEqual([{ enabled: false }, { enabled: true }]);
    expect(sent("set_exclude_from_capture")).toEqual([{ enabled: true }]);

    useChatStore.setState({ unreadByChannel: { a: 1 } });
    useChatStore.setState({ unreadByChannel: { a: 2 }, mentionsByChannel: { a: 1 } });
    await vi.advanceTimersByTimeAsync(499);
    expect(sent("set_tray_unread")).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(sent("set_tray_unread")).toEqual([{ count: 2, mention: true }]);
    useChatStore.setState({ unreadByChannel: { b: 2 } });
    await vi.advanceTimersByTimeAsync(500);
    expect(sent("set_tray_unread")).toHaveLength(1);

    // The tray's microphone item: each "tray://toggle-mute" flips the microphone.
    const listen = ipc.lastCall("plugin:event|listen");
    expect(listen.args).toMatchObject({ event: "tray://toggle-mute" });
    const toggle = () =>
      ipc.deliver([
        [0, listen.args.handler as number, { event: "tray://toggle-mute", id: 1, payload: null }],
      ]);
    toggle();
    expect(useVoiceStore.getState().muted).toBe(true);
    toggle();
    expect(useVoiceStore.getState().muted).toBe(false);
    vi.useRealTimers();
  });
});
