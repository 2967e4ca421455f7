// The channel between the main window and the overlay window: the framework's global
// events in the desktop shell, and a broadcast channel wherever the browser has one. In the
// desktop shell a message therefore arrives twice; every message is a complete state, so the
// repetition changes nothing.
import { framework } from "../platform/native";
import { isDesktopShell } from "../platform/platform";

export const OVERLAY_CHANNEL = "tv-overlay";
export const OVERLAY_STATE_EVENT = "tv-overlay-state";
export const OVERLAY_HELLO_EVENT = "tv-overlay-hello";

interface OverlayMessage {
  event: string;
  payload: unknown;
}

let channel: BroadcastChannel | null | undefined;

function overlayChannel(): BroadcastChannel | null {
  if (channel === undefined) {
    try {
      channel =
        typeof BroadcastChannel === "function" ? new BroadcastChannel(OVERLAY_CHANNEL) : null;
    } catch {
      channel = null;
    }
  }
  return channel;
}

function isOverlayMessage(data: unknown): data is OverlayMessage {
  return (
    typeof data === "object" && data !== null && typeof (data as OverlayMessage).event === "string"
  );
}

export async function emitOverlayEvent(event: string, payload: unknown): Promise<void> {
  if (isDesktopShell()) {
    try {
      const { emit } = await framework.event();
      await emit(event, payload);
    } catch {
      // the broadcast channel below may still carry it
    }
  }
  try {
    overlayChannel()?.postMessage({ event, payload } satisfies OverlayMessage);
  } catch {
    // a payload that cannot be cloned has no other way to go
  }
}

export function listenOverlayEvent<T>(event: string, handler: (payload: T) => void): () => void {
  let active = true;
  const ch = overlayChannel();
  const onMessage = (e: MessageEvent) => {
    if (active && isOverlayMessage(e.data) && e.data.event === event) handler(e.data.payload as T);
  };
  ch?.addEventListener("message", onMessage);

  let unlisten: (() => void) | undefined;
  if (isDesktopShell()) {
    framework
      .event()
      .then(({ listen }) =>
        listen<T>(event, (e) => {
          if (active) handler(e.payload);
        }),
      )
      .then(
        (off) => {
          // Unsubscribed while the host was still attaching it.
          if (active) unlisten = off;
          else off();
        },
        () => undefined,
      );
  }

  return () => {
    if (!active) return;
    active = false;
    ch?.removeEventListener("message", onMessage);
    unlisten?.();
    unlisten = undefined;
  };
}

/** Tests only: closes the kept broadcast channel so that the next use makes a new one. */
export function resetOverlayChannelForTests(): void {
  channel?.close();
  channel = undefined;
}
