// Links of the program's own URL scheme.
import { invoke } from "../core";
import { listen, type UnlistenFn } from "../event";

export const NEW_URL_EVENT = "deep-link://new-url";

/** The links the program was started with, or null when there were none. */
export function getCurrent(): Promise<string[] | null> {
  return invoke<string[] | null>("plugin:deep-link|get_current");
}

/** Links that arrive while the program runs (a second start hands them over). */
export function onOpenUrl(handler: (urls: string[]) => void): Promise<UnlistenFn> {
  return listen<string[]>(NEW_URL_EVENT, (e) => handler(e.payload));
}
