import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAuthStore } from "@shell/session/session";
import { defaultSettings, useSettingsStore } from "@shell/settings/settings";
import { applyServerSettings, startAppSettingsSync, syncDeviceId } from "./appSettingsSync";

const initial = useSettingsStore.getState();

beforeEach(() => {
  useSettingsStore.setState({ ...initial, ...defaultSettings(), apiBase: "http://api.test" });
  useAuthStore.setState({ accessToken: "a", refreshToken: "r" });
});

afterEach(() => vi.useRealTimers());

describe("app settings sync", () => {
  it("the device id is ten base-36 characters, stored when the module loaded", () => {
    expect(syncDeviceId).toMatch(/^[0-9a-z]{10}$/);
    expect(localStorage.getItem("tv.deviceId")).toBe(syncDeviceId);
  });

  it("server values write the fields; an empty value restores the default", () => {
    useSettingsStore.getState().setPartial({ mentionSound: false, voiceSpeed: 2 });
    applyServerSettings({
      "s.mentionSound": null,
      "s.voiceSpeed": 1.5,
      "s.guildFolders": [{ id: "f1", name: "Папка", color: "c", guildIds: ["g"], open: true }],
      "s.messageVolume": 0.1,
    });
    const s = useSettingsStore.getState();
    expect(s.mentionSound).toBe(true);
    expect(s.voiceSpeed).toBe(1.5);
    expect(s.guildFolders).toHaveLength(1);
    expect(s.messageVolume).toBe(0.8);
  });

  it("loads at start and sends later local changes of the synced fields only", async () => {
    const seen: { method: string; body: unknown }[] = [];
    vi.stubGlobal(
      "fetch",
      vi.fn(async (_url: string, init: RequestInit = {}) => {
        seen.push({
          method: init.method ?? "GET",
          body: init.body && JSON.parse(String(init.body)),
        });
        return new Response(JSON.stringify({ settings: { "s.streamStartSound": false } }));
      }),
    );
    const stop = startAppSettingsSync();
    await vi.waitFor(() => expect(useSettingsStore.getState().streamStartSound).toBe(false));
    vi.useFakeTimers();
    useSettingsStore.getState().setPartial({ messageVolume: 0.5 });
    useSettingsStore.getState().setPartial({ channelNotify: { c1: "none" } });
    await vi.advanceTimersByTimeAsync(500);
    vi.useRealTimers();
    await vi.waitFor(() => expect(seen).toHaveLength(2));
    expect(seen[1]).toEqual({
      method: "PUT",
      body: { settings: { "s.channelNotify": { c1: "none" } }, device_id: syncDeviceId },
    });
    stop();
  });
});
