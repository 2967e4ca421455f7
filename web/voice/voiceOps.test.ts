import { beforeEach, describe, expect, it, vi } from "vitest";
import { useVoicePresenceStore } from "@engine/voicePresenceStore";
import { useAuthStore } from "@shell/session";
import { defaultSettings, useSettingsStore } from "@shell/settings";
import { useRingStore } from "./ringStore";
import { handleVoiceDispatch, voiceJoin, voiceLeave, voiceSetMuted } from "./voiceOps";
import { initialVoiceData, useVoiceStore } from "./voiceStore";

vi.mock("./sounds", () => ({ startRinging: vi.fn(), stopRinging: vi.fn() }));
vi.mock("@shell/notifications", () => ({
  isDndActive: () => useSettingsStore.getState().dndUntil === -1,
  notifyIncomingCall: vi.fn(),
}));

beforeEach(() => {
  useVoiceStore.setState(initialVoiceData());
  useSettingsStore.setState(defaultSettings());
  useAuthStore.setState({ userId: "me" });
  useRingStore.setState({ ring: null });
});

describe("voiceSetMuted", () => {
  it.each<
    [string, { muted: boolean; deafened: boolean }, boolean, { muted: boolean; deafened: boolean }]
  >([
    ["mutes", { muted: false, deafened: false }, true, { muted: true, deafened: false }],
    ["unmutes", { muted: true, deafened: false }, false, { muted: false, deafened: false }],
    [
      "muting while deafened keeps deafened",
      { muted: false, deafened: true },
      true,
      { muted: true, deafened: true },
    ],
    [
      "unmuting while deafened ends deafened",
      { muted: true, deafened: true },
      false,
      { muted: false, deafened: false },
    ],
  ])("%s", (_, start, wanted, want) => {
    useVoiceStore.setState(start);
    voiceSetMuted(wanted);
    expect(useVoiceStore.getState()).toMatchObject(want);
  });
});

describe("joining and leaving", () => {
  it("the own voice state follows the room, and leaving keeps the microphone choice", async () => {
    await voiceJoin("v1", "Голос", "g1");
    expect(useVoiceStore.getState()).toMatchObject({
      channelId: "v1",
      channelName: "Голос",
      joining: false,
    });
    expect(useVoicePresenceStore.getState().members.me).toMatchObject({
      channel_id: "v1",
      guild_id: "g1",
    });
    voiceSetMuted(true);
    expect(useVoicePresenceStore.getState().members.me?.muted).toBe(true);
    voiceLeave();
    expect(useVoiceStore.getState()).toMatchObject({ channelId: null, muted: true });
    expect(useVoicePresenceStore.getState().members.me).toBeUndefined();
  });
});

describe("handleVoiceDispatch", () => {
  it.each<[string, number, boolean]>([
    ["rings", 0, true],
    ["stays quiet under do-not-disturb", -1, false],
  ])("CALL_RING %s", async (_, dndUntil, rings) => {
    const { startRinging } = await import("./sounds");
    vi.mocked(startRinging).mockClear();
    useSettingsStore.setState({ dndUntil });
    handleVoiceDispatch("CALL_RING", { channel_id: "d1", caller_id: "u2" });
    expect(useRingStore.getState().ring).toMatchObject({ channelId: "d1", callerId: "u2" });
    expect(vi.mocked(startRinging).mock.calls.length > 0).toBe(rings);
  });
});
