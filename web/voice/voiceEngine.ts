// The voice engine's network wake-up and the peer links the diagnostic hooks look at. Media
// links are made per peer; after a network change or a sleep every link restarts its ICE.
import { useVoiceStore } from "./voiceStore";

export const TICK_MS = 5000;
export const SLEEP_GAP_MS = 15_000;
export const WAKE_DELAY_MS = 300;

/** Voice peer id → its connection. */
export const voicePeerConnections = new Map<string, RTCPeerConnection>();

/** The noise suppressor's state as the diagnostic hooks show it. */
export const noiseSuppressionState = { enabled: false, kind: "off" as string };

/** The soundboard mixer as the diagnostic hooks show it. */
export const soundboardMixer = { active: false, playing: 0 };

let refreshTurn: () => Promise<void> = async () => undefined;

/** The engine's TURN credential refresh; the voice connection code sets it. */
export function setTurnRefresher(fn: () => Promise<void>): void {
  refreshTurn = fn;
}

async function restartLinks(): Promise<void> {
  if (!useVoiceStore.getState().channelId) return;
  try {
    await refreshTurn();
  } catch {
    // the old credentials may still work
  }
  for (const pc of voicePeerConnections.values()) {
    try {
      pc.restartIce();
    } catch {
      // a closed link has nothing to restart
    }
  }
}

let wakeTimer: ReturnType<typeof setTimeout> | undefined;

export function scheduleNetworkRefresh(): void {
  clearTimeout(wakeTimer);
  wakeTimer = setTimeout(() => void restartLinks(), WAKE_DELAY_MS);
}

let installed = false;

export function installVoiceEngineWake(): void {
  if (installed || typeof window === "undefined") return;
  installed = true;
  window.addEventListener("online", scheduleNetworkRefresh);
  window.addEventListener("tv-network-changed", scheduleNetworkRefresh);
  const connection = (navigator as Navigator & { connection?: EventTarget }).connection;
  connection?.addEventListener?.("change", scheduleNetworkRefresh);
  let last = Date.now();
  setInterval(() => {
    const now = Date.now();
    if (now - last > SLEEP_GAP_MS) scheduleNetworkRefresh();
    last = now;
  }, TICK_MS);
}
