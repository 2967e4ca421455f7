// Global events: every page's listeners, reached by the host's own emits and by emit/emitTo.
import { invoke, transformCallback, unregisterCallback } from "./core";

export interface Event<T> {
  event: string;
  /** The listener's id at the host. */
  id: number;
  payload: T;
}

export type EventCallback<T> = (event: Event<T>) => void;
export type UnlistenFn = () => void;

export interface ListenOptions {
  /** Label of the window whose events are wanted; all windows when absent. */
  target?: string;
}

export interface Subscription {
  /** Takes the listener back; safe to call at any time, also before `ready` settled. */
  unlisten: UnlistenFn;
  /** Settles when the host has attached the listener (or refused it). */
  ready: Promise<void>;
}

/**
 * Attaches a listener and hands back its unlisten at once. An unlisten that runs before the
 * host has answered stops the handler immediately and detaches the listener as soon as the
 * host's id for it is known.
 */
export function subscribe<T>(
  event: string,
  handler: EventCallback<T>,
  options: ListenOptions = {},
): Subscription {
  let active = true;
  let callbackId: number | undefined;
  let eventId: number | undefined;

  const detach = (): void => {
    if (callbackId !== undefined) unregisterCallback(callbackId);
    if (eventId !== undefined)
      invoke("plugin:event|unlisten", { event, eventId }).catch(() => undefined);
  };

  const ready = (async () => {
    callbackId = transformCallback<Event<T>>((e) => {
      if (active) handler(e);
    });
    try {
      eventId = await invoke<number>("plugin:event|listen", {
        event,
        target: options.target,
        handler: callbackId,
      });
    } catch (e) {
      active = false;
      unregisterCallback(callbackId);
      callbackId = undefined;
      throw e;
    }
    if (!active) detach();
  })();
  // A caller that does not look at `ready` has nothing to do about a refusal.
  ready.catch(() => undefined);

  const unlisten: UnlistenFn = () => {
    if (!active) return;
    active = false;
    // Before the host answered, eventId is unknown: `ready` detaches once it is.
    if (eventId !== undefined) detach();
  };

  return { unlisten, ready };
}

/** Listens to a global event; resolves with the function that stops listening. */
export async function listen<T>(
  event: string,
  handler: EventCallback<T>,
  options: ListenOptions = {},
): Promise<UnlistenFn> {
  const sub = subscribe(event, handler, options);
  await sub.ready;
  return sub.unlisten;
}

/** Like listen, for the first event only. */
export async function once<T>(
  event: string,
  handler: EventCallback<T>,
  options: ListenOptions = {},
): Promise<UnlistenFn> {
  let sub: Subscription | undefined = undefined;
  sub = subscribe<T>(
    event,
    (e) => {
      sub?.unlisten();
      handler(e);
    },
    options,
  );
  await sub.ready;
  return sub.unlisten;
}

/** Sends an event to every listener of every page. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke("plugin:event|emit", { event, payload });
}

/** Sends an event to the listeners of the window labelled `target`. */
export async function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  await invoke("plugin:event|emit_to", { target, event, payload });
}
