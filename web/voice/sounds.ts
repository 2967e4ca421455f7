// The shell's sounds: the program's own short files under /sounds/, played through one audio
// context, with a synthesized tone wherever a file cannot be played.
import { isDndActive } from "@shell/settings/dnd";
import { useSettingsStore } from "@shell/settings/settings";

export type SoundName =
  | "call_end"
  | "mention"
  | "message"
  | "mute"
  | "unmute"
  | "ring_incoming"
  | "ring_outgoing"
  | "stream_start"
  | "voice_join"
  | "voice_leave";

export const CHIME_THROTTLE_MS = 1200;
const RING_REPEAT_MS = 3000;

type AudioContextCtor = new () => AudioContext;

let ctx: AudioContext | null = null;
let ctxFailed = false;
const buffers = new Map<string, AudioBuffer>();
const loads = new Map<string, Promise<AudioBuffer | null>>();

export function soundUrl(name: SoundName): string {
  return `${import.meta.env.BASE_URL}sounds/${name}.mp3`;
}

function audioContext(): AudioContext | null {
  if (ctx || ctxFailed || typeof window === "undefined") return ctx;
  const Ctor =
    (window as { AudioContext?: AudioContextCtor }).AudioContext ??
    (window as { webkitAudioContext?: AudioContextCtor }).webkitAudioContext;
  if (!Ctor) {
    ctxFailed = true;
    return null;
  }
  try {
    ctx = new Ctor();
  } catch {
    ctxFailed = true;
  }
  return ctx;
}

function loadBuffer(name: SoundName): Promise<AudioBuffer | null> {
  const have = buffers.get(name);
  if (have) return Promise.resolve(have);
  let load = loads.get(name);
  if (!load) {
    const ac = audioContext();
    if (!ac) return Promise.resolve(null);
    load = fetch(soundUrl(name))
      .then((res) => {
        if (!res.ok) throw new Error(`HTTP ${res.status}`);
        return res.arrayBuffer();
      })
      .then((data) => ac.decodeAudioData(data))
      .then((buf) => {
        buffers.set(name, buf);
        return buf;
      })
      .catch(() => {
        loads.delete(name);
        return null;
      });
    loads.set(name, load);
  }
  return load;
}

let prepared = false;

/**
 * Creates the audio context once. A sound is fetched and decoded when it is first played
 * (and kept from then on): a sound that never plays costs no memory.
 */
export function prepareSounds(): void {
  if (prepared) return;
  prepared = true;
  audioContext();
}

const clamp01 = (v: number) => (Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 0);

/** A short synthesized sequence of tones, for when a file cannot be played. */
export function playTone(frequencies: readonly number[], stepMs = 140, volume = 0.5): void {
  const ac = audioContext();
  if (!ac) return;
  try {
    void ac.resume?.().catch(() => undefined);
    const gain = ac.createGain();
    gain.gain.value = clamp01(volume) * 0.3;
    gain.connect(ac.destination);
    frequencies.forEach((f, i) => {
      const osc = ac.createOscillator();
      osc.type = "sine";
      osc.frequency.value = f;
      osc.connect(gain);
      const start = ac.currentTime + (i * stepMs) / 1000;
      osc.start(start);
      osc.stop(start + stepMs / 1000);
    });
  } catch {
    // no sound is better than a failure here
  }
}

/** Plays a file at a volume; runs the fallback when the file cannot be played. */
export async function playSound(
  name: SoundName,
  volume: number,
  fallback?: () => void,
): Promise<void> {
  const ac = audioContext();
  const buf = ac ? await loadBuffer(name) : null;
  if (!ac || !buf) {
    fallback?.();
    return;
  }
  try {
    void ac.resume?.().catch(() => undefined);
    const src = ac.createBufferSource();
    src.buffer = buf;
    const gain = ac.createGain();
    gain.gain.value = clamp01(volume);
    src.connect(gain);
    gain.connect(ac.destination);
    src.start();
  } catch {
    fallback?.();
  }
}

let lastChimeAt = Number.NEGATIVE_INFINITY;

export function resetChimeThrottle(): void {
  lastChimeAt = Number.NEGATIVE_INFINITY;
}

/**
 * The message or mention chime, at most one per 1200 ms and, unless forced, never while
 * notification sounds are muted. True when a chime was started.
 */
export function playMessageChime(mention: boolean, force = false): boolean {
  const settings = useSettingsStore.getState();
  if (!force && settings.soundsMuted) return false;
  const now = Date.now();
  if (now - lastChimeAt < CHIME_THROTTLE_MS) return false;
  lastChimeAt = now;
  const volume = settings.messageVolume;
  void playSound(mention ? "mention" : "message", volume, () =>
    playTone(mention ? [880, 1175] : [660, 880], 120, volume),
  );
  return true;
}

export function playStreamStart(): void {
  const volume = useSettingsStore.getState().callVolume;
  void playSound("stream_start", volume, () => playTone([523, 659, 784], 110, volume));
}

/** One synthesized ring. */
export function playRingTone(kind: "incoming" | "outgoing"): void {
  const volume = useSettingsStore.getState().callVolume;
  playTone(kind === "incoming" ? [784, 988, 784, 988] : [440, 440], 220, volume);
}

let ringTimer: ReturnType<typeof setInterval> | undefined;

export function startRinging(kind: "incoming" | "outgoing"): void {
  stopRinging();
  const ring = () => {
    const volume = useSettingsStore.getState().callVolume;
    void playSound(kind === "incoming" ? "ring_incoming" : "ring_outgoing", volume, () =>
      playRingTone(kind),
    );
  };
  ring();
  ringTimer = setInterval(ring, RING_REPEAT_MS);
}

export function stopRinging(): void {
  if (ringTimer !== undefined) clearInterval(ringTimer);
  ringTimer = undefined;
}

/** Whether the stream-start sound may play now. */
export function streamStartSoundAllowed(): boolean {
  const s = useSettingsStore.getState();
  return s.streamStartSound !== false && !s.soundsMuted && !isDndActive() && s.callVolume > 0;
}
