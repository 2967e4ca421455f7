import { useSettingsStore } from "./settings";

/** Do not disturb: on until switched off (-1) or until a time (seconds since the epoch). */
export function isDndActive(
  until: number = useSettingsStore.getState().dndUntil,
  now: number = Date.now(),
): boolean {
  return until === -1 || (until > 0 && until * 1000 > now);
}
