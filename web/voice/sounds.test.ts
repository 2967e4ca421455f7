import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultSettings, useSettingsStore } from "@shell/settings/settings";
import {
  CHIME_THROTTLE_MS,
  playMessageChime,
  playSound,
  prepareSounds,
  resetChimeThrottle,
} from "./sounds";

// A stand-in audio context: every note or clip started is counted.
const started: string[] = [];
class FakeAudioContext {
  currentTime = 0;
  destination = {};
  resume = async () => undefined;
  createGain() {
    return { gain: { value: 1 }, connect: () => undefined };
  }
  createOscillator() {
    return {
      type: "sine",
      frequency: { value: 0 },
      connect: () => undefined,
      start: () => started.push("tone"),
      stop: () => undefined,
    };
  }
  createBufferSource() {
    return { buffer: null, connect: () => undefined, start: () => started.push("clip") };
  }
  decodeAudioData = async () => ({});
}

beforeEach(() => {
  vi.useFakeTimers({ now: 50_000 });
  vi.stubGlobal("AudioContext", FakeAudioContext);
  vi.stubGlobal(
    "fetch",
    vi.fn(async () => new Response(new ArrayBuffer(8))),
  );
  useSettingsStore.setState(defaultSettings());
  resetChimeThrottle();
  started.length = 0;
});

afterEach(() => vi.useRealTimers());

describe("playMessageChime", () => {
  it("plays at most one chime per 1200 ms", () => {
    const at = (ms: number) => {
      vi.setSystemTime(50_000 + ms);
      return playMessageChime(false);
    };
    expect([
      at(0),
      at(500),
      at(CHIME_THROTTLE_MS - 1),
      at(CHIME_THROTTLE_MS),
      at(CHIME_THROTTLE_MS + 10),
    ]).toEqual([true, false, false, true, false]);
  });

  it("is silent while sounds are muted unless forced; forcing does not skip the throttle", () => {
    useSettingsStore.setState({ soundsMuted: true });
    expect(playMessageChime(true)).toBe(false);
    expect(playMessageChime(true, true)).toBe(true);
    expect(playMessageChime(true, true)).toBe(false);
    resetChimeThrottle();
    expect(playMessageChime(true, true)).toBe(true);
  });

  it.each<[string, () => Promise<Response>, string]>([
    ["the sound file when it loads", async () => new Response(new ArrayBuffer(8)), "clip"],
    ["a synthesized tone when it does not", async () => new Response("", { status: 404 }), "tone"],
  ])("plays %s", async (_, answer, kind) => {
    // A fresh module: nothing decoded yet.
    vi.resetModules();
    const fresh = await import("./sounds");
    vi.mocked(fetch).mockImplementation(answer);
    fresh.playMessageChime(true);
    await vi.runAllTimersAsync();
    expect(started.length).toBeGreaterThan(0);
    expect(new Set(started)).toEqual(new Set([kind]));
  });
});

describe("sound files", () => {
  it("are fetched and decoded when first played, once, not when the player is prepared", async () => {
    const fetched = vi.mocked(fetch);
    prepareSounds();
    await vi.advanceTimersByTimeAsync(10);
    expect(fetched).not.toHaveBeenCalled();
    await playSound("voice_leave", 1);
    await playSound("voice_leave", 1);
    expect(fetched.mock.calls.map((c) => String(c[0]))).toEqual(["/sounds/voice_leave.mp3"]);
    expect(started).toEqual(["clip", "clip"]);
  });
});
