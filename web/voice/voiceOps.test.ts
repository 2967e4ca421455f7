import { beforeEach, describe, expect, it, vi } from "vitest";
import { useVoicePresenceStore } from "@engine/voicePresenceStore";
import { useAuthStore } from "@shell/session/session";
import { defaultSettings, useSettingsStore } from "@shell/settings/settings";
import { useRingStore } from "./ringStore";
import {
  bindVoiceSender,
  handleVoiceDispatch,
  MIC_DENIED,
  MIC_FAILED,
  MIC_NOT_FOUND,
  microphoneErrorText,
  VOICE_SEND_FAILED,
  voiceJoin,
  voiceLeave,
  voiceSetMuted,
  type OwnVoiceState,
} from "./voiceOps";
import { initialVoiceData, useVoiceStore } from "./voiceStore";

vi.mock("./sounds", () => ({ startRinging: vi.fn(), stopRinging: vi.fn() }));
vi.mock("@shell/notifications/notifications", () => ({
  isDndActive: () => useSettingsStore.getState().dndUntil === -1,
  notifyIncomingCall: vi.fn(),
}));

/** What the gateway was handed; `linkUp` false makes the sender refuse like a closed link. */
let sent: OwnVoiceState[] = [];
let linkUp = true;

beforeEach(() => {
  sent = [];
  linkUp = true;
  bindVoiceSender((state) => {
    if (!linkUp) return false;
    sent.push(state);
    return true;
  });
  useVoicePresenceStore.setState({ members: {} });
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

describe("the service hears of the own voice state", () => {
  it("join, mute and leave each reach the gateway", async () => {
    await voiceJoin("v1", "Голос", "g1");
    voiceSetMuted(true);
    voiceLeave();
    expect(sent.map((s) => [s.channel_id, s.guild_id, s.muted])).toEqual([
      ["v1", "g1", false],
      ["v1", "g1", true],
      [null, null, true],
    ]);
  });

  it("a join with the link down fails and leaves nothing behind", async () => {
    linkUp = false;
    await expect(voiceJoin("v1", "Голос", "g1")).rejects.toThrow(VOICE_SEND_FAILED);
    expect(useVoiceStore.getState()).toMatchObject({ channelId: null, joining: false });
    expect(useVoicePresenceStore.getState().members.me).toBeUndefined();
  });

  it("a new link's READY tells the service again; out of voice nothing is sent", async () => {
    handleVoiceDispatch("READY", {});
    expect(sent).toEqual([]);
    await voiceJoin("v1", "Голос", "g1");
    sent = [];
    handleVoiceDispatch("READY", {});
    expect(sent).toMatchObject([{ channel_id: "v1", guild_id: "g1" }]);
  });
});

describe("the microphone", () => {
  const named = (name: string) => new DOMException("x", name);
  it.each<[string, unknown, string]>([
    ["no device", named("NotFoundError"), MIC_NOT_FOUND],
    ["no device matches", named("OverconstrainedError"), MIC_NOT_FOUND],
    ["permission refused", named("NotAllowedError"), MIC_DENIED],
    ["insecure page", named("SecurityError"), MIC_DENIED],
    ["device busy", named("NotReadableError"), MIC_FAILED],
    ["not an error at all", "boom", MIC_FAILED],
  ])("%s reads as its notice", (_, error, text) => {
    expect(microphoneErrorText(error)).toBe(text);
  });

  it.each<[string, MediaDevices | undefined, string | null]>([
    [
      "a missing microphone is reported",
      { getUserMedia: () => Promise.reject(named("NotFoundError")) } as unknown as MediaDevices,
      MIC_NOT_FOUND,
    ],
    ["no media devices at all is reported", undefined, MIC_NOT_FOUND],
    [
      "an opened microphone leaves no notice",
      {
        getUserMedia: () => Promise.resolve({ getAudioTracks: () => [], getTracks: () => [] }),
      } as unknown as MediaDevices,
      null,
    ],
  ])("%s, and the room is still joined", async (_, devices, error) => {
    vi.stubGlobal("navigator", { ...navigator, mediaDevices: devices });
    try {
      await voiceJoin("v1", "Голос", "g1");
      expect(useVoiceStore.getState()).toMatchObject({ channelId: "v1", error });
    } finally {
      voiceLeave();
      vi.unstubAllGlobals();
    }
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
