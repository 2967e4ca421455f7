// The stored look ("tv-appearance"), painted before the first render so the page does not
// flash the default theme.
import { readStored } from "@shell/storage";

export const APPEARANCE_STORAGE_KEY = "tv-appearance";

interface StoredAppearance {
  theme?: unknown;
  colors?: unknown;
}

const NAME = /^[a-z][a-z0-9-]{0,40}$/;
// Only plain colour values reach the style sheet: no url(), no expressions.
const COLOUR = /^(#[0-9a-f]{3,8}|(rgb|rgba|hsl|hsla)\([\d\s.,%/-]+\))$/i;

export function applyStoredAppearance(root: HTMLElement = document.documentElement): void {
  const text = readStored(APPEARANCE_STORAGE_KEY);
  if (!text) return;
  let stored: StoredAppearance;
  try {
    const parsed = JSON.parse(text) as unknown;
    if (parsed === null || typeof parsed !== "object") return;
    stored = parsed as StoredAppearance;
  } catch {
    return;
  }
  if (typeof stored.theme === "string" && NAME.test(stored.theme)) {
    root.dataset.theme = stored.theme;
  }
  if (stored.colors && typeof stored.colors === "object") {
    for (const [name, value] of Object.entries(stored.colors as Record<string, unknown>)) {
      if (NAME.test(name) && typeof value === "string" && COLOUR.test(value.trim())) {
        root.style.setProperty(`--tv-${name}`, value.trim());
      }
    }
  }
}
