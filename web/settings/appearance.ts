// The stored look ("tv-appearance"), painted before the first render so the page does not
// flash the default theme; the appearance settings write it and paint it again.
import { readStored, writeStored } from "@shell/platform/storage";
import "./appearance.css";

export const APPEARANCE_STORAGE_KEY = "tv-appearance";

/** The page's themes; "default" is the look without a theme attribute. */
export const THEMES = [
  { id: "default", label: "Тёмная" },
  { id: "midnight", label: "Полночь" },
  { id: "graphite", label: "Графит" },
] as const;

/** The colours a user may set over the theme. */
export const CUSTOM_COLOURS = [
  { id: "accent", label: "Акцент" },
  { id: "bg", label: "Фон" },
  { id: "text", label: "Текст" },
] as const;

export interface Appearance {
  theme: string;
  colors: Record<string, string>;
}

interface StoredAppearance {
  theme?: unknown;
  colors?: unknown;
}

const NAME = /^[a-z][a-z0-9-]{0,40}$/;
// Only plain colour values reach the style sheet: no url(), no expressions.
const COLOUR = /^(#[0-9a-f]{3,8}|(rgb|rgba|hsl|hsla)\([\d\s.,%/-]+\))$/i;

/** The stored look with everything that may not reach the style sheet left out. */
export function readAppearance(): Appearance {
  const out: Appearance = { theme: "default", colors: {} };
  const text = readStored(APPEARANCE_STORAGE_KEY);
  if (!text) return out;
  let stored: StoredAppearance;
  try {
    const parsed = JSON.parse(text) as unknown;
    if (parsed === null || typeof parsed !== "object") return out;
    stored = parsed as StoredAppearance;
  } catch {
    return out;
  }
  if (typeof stored.theme === "string" && NAME.test(stored.theme)) out.theme = stored.theme;
  if (stored.colors && typeof stored.colors === "object") {
    for (const [name, value] of Object.entries(stored.colors as Record<string, unknown>)) {
      if (NAME.test(name) && typeof value === "string" && COLOUR.test(value.trim())) {
        out.colors[name] = value.trim();
      }
    }
  }
  return out;
}

// What the last painting set, so that a new look first takes the old one away.
const painted = new WeakMap<HTMLElement, string[]>();

export function applyStoredAppearance(root: HTMLElement = document.documentElement): void {
  for (const name of painted.get(root) ?? []) root.style.removeProperty(`--tv-${name}`);
  const look = readAppearance();
  if (look.theme !== "default") root.dataset.theme = look.theme;
  else delete root.dataset.theme;
  for (const [name, value] of Object.entries(look.colors)) {
    root.style.setProperty(`--tv-${name}`, value);
  }
  painted.set(root, Object.keys(look.colors));
}

/** Stores the look and paints it; false when browser storage refused it. */
export function saveAppearance(
  look: Appearance,
  root: HTMLElement = document.documentElement,
): boolean {
  const ok = writeStored(APPEARANCE_STORAGE_KEY, JSON.stringify(look));
  applyStoredAppearance(root);
  return ok;
}
