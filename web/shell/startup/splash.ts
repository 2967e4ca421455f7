// The splash in index.html stays at least this long after the page began, so that a fast
// start does not flash it.
export const SPLASH_MIN_MS = 1300;
// The "out" class fades it over 0.45 s; it is removed once that is surely over.
export const SPLASH_REMOVE_AFTER_MS = 500;

declare global {
  interface Window {
    /** Set by index.html's inline script while the page is parsed. */
    __tvSplashAt?: number;
  }
}

export function hideSplash(): void {
  const el = document.getElementById("tv-splash");
  if (!el) return;
  const at = window.__tvSplashAt;
  const start = typeof at === "number" && Number.isFinite(at) ? at : Date.now();
  const wait = Math.max(0, SPLASH_MIN_MS - (Date.now() - start));
  setTimeout(() => {
    el.classList.add("out");
    setTimeout(() => el.remove(), SPLASH_REMOVE_AFTER_MS);
  }, wait);
}
