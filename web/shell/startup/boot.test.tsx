import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { boot } from "./boot";
import { useSettingsStore } from "../settings/settings";

const initialSettings = useSettingsStore.getState();

function neverAnsweringFetch() {
  const calls: string[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn((url: string) => {
      calls.push(url);
      return new Promise<Response>(() => undefined);
    }),
  );
  return calls;
}

beforeEach(() => {
  vi.useFakeTimers();
  document.body.innerHTML = '<div id="tv-splash"></div><div id="root"></div>';
  document.documentElement.removeAttribute("dir");
  window.__tvSplashAt = Date.now();
  // Russian needs no table, so nothing here waits on a module load.
  localStorage.setItem("tv-lang", "ru");
  useSettingsStore.setState({ ...initialSettings, servers: ["http://a.test", "http://b.test"] });
});

afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
  window.location.hash = "";
  document.body.innerHTML = "";
  localStorage.clear();
});

const rendered = () => document.querySelector("#root main") !== null;

describe("boot", () => {
  it("main window: renders within the 3 s race when no server answers, then fades the splash", async () => {
    const calls = neverAnsweringFetch();
    let done = false;
    void boot().then(() => (done = true));
    await act(() => vi.advanceTimersByTimeAsync(2999));
    expect(calls).toEqual(["http://a.test/readyz", "http://b.test/readyz"]);
    expect(done).toBe(false);
    expect(rendered()).toBe(false);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(done).toBe(true);
    expect(rendered()).toBe(true);
    // The page began 3 s ago, past the 1300 ms minimum: the fade starts at once.
    const splash = document.getElementById("tv-splash")!;
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(splash.classList.contains("out")).toBe(true);
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(splash.isConnected).toBe(false);
  });

  it("main window: a choice that lands after the race still sets the server", async () => {
    let answer!: (r: Response) => void;
    vi.stubGlobal(
      "fetch",
      vi.fn((url: string) =>
        url.startsWith("http://b.test")
          ? new Promise<Response>((r) => (answer = r))
          : Promise.reject(new TypeError("down")),
      ),
    );
    vi.spyOn(console, "info").mockImplementation(() => undefined);
    await act(async () => {
      void boot();
      await vi.advanceTimersByTimeAsync(3000);
    });
    expect(rendered()).toBe(true);
    expect(useSettingsStore.getState().apiBase).not.toBe("http://b.test");
    await act(async () => {
      answer(new Response('{"status":"ready","epoch":1}'));
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(useSettingsStore.getState().apiBase).toBe("http://b.test");
  });

  it("overlay window: only the overlay root, no probe, no language set-up, splash untouched", async () => {
    const calls = neverAnsweringFetch();
    window.location.hash = "#overlay";
    await act(() => boot());
    expect(document.querySelector("#root .tv-overlay-root")).not.toBeNull();
    expect(rendered()).toBe(false);
    await act(() => vi.advanceTimersByTimeAsync(3000));
    expect(calls).toEqual([]);
    expect(document.documentElement.hasAttribute("dir")).toBe(false);
    expect(document.getElementById("tv-splash")?.classList.contains("out")).toBe(false);
  });
});
