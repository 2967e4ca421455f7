import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { hideSplash } from "./splash";

const T0 = 1_700_000_000_000;

function addSplash(): HTMLElement {
  const el = document.createElement("div");
  el.id = "tv-splash";
  document.body.append(el);
  return el;
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
});

afterEach(() => {
  vi.useRealTimers();
  delete window.__tvSplashAt;
  document.body.innerHTML = "";
});

describe("hideSplash", () => {
  // startedAgo: how long before hideSplash the page began (__tvSplashAt).
  it.each([
    { name: "start took 200 ms", startedAgo: 200, outAfter: 1100 },
    { name: "start took no time", startedAgo: 0, outAfter: 1300 },
    { name: "start slower than the minimum", startedAgo: 2000, outAfter: 0 },
    { name: "no start stamp counts as now", startedAgo: undefined, outAfter: 1300 },
  ])("$name: out after $outAfter ms, removed 500 ms later", ({ startedAgo, outAfter }) => {
    const el = addSplash();
    if (startedAgo !== undefined) window.__tvSplashAt = T0 - startedAgo;
    hideSplash();

    if (outAfter > 0) {
      vi.advanceTimersByTime(outAfter - 1);
      expect(el.classList.contains("out")).toBe(false);
      vi.advanceTimersByTime(1);
    } else {
      vi.advanceTimersByTime(0);
    }
    expect(el.classList.contains("out")).toBe(true);
    expect(el.isConnected).toBe(true);

    vi.advanceTimersByTime(499);
    expect(el.isConnected).toBe(true);
    vi.advanceTimersByTime(1);
    expect(el.isConnected).toBe(false);
  });

  it("does nothing without the splash", () => {
    window.__tvSplashAt = T0 - 200;
    hideSplash();
    expect(vi.getTimerCount()).toBe(0);
  });
});
