import { afterEach, describe, expect, it, vi } from "vitest";

const KEY = "tovrin-settings";

// The store restores itself when its module loads, so each case loads a fresh copy.
async function loadWith(stored: string | null) {
  localStorage.clear();
  if (stored !== null) localStorage.setItem(KEY, stored);
  vi.resetModules();
  return (await import("./settings")).useSettingsStore;
}

const storedForm = (state: Record<string, unknown>) => JSON.stringify({ state, version: 0 });

afterEach(() => localStorage.clear());

describe("restoring the settings", () => {
  it.each([
    {
      name: "a loopback base on port 8000 becomes the built-in default",
      state: { apiBase: "http://localhost:8000" },
      want: { apiBase: "http://127.0.0.1:8790" },
    },
    {
      name: "a bracketed IPv6 loopback base too",
      state: { apiBase: "HTTP://[::1]:9000/" },
      want: { apiBase: "http://127.0.0.1:8790" },
    },
    {
      name: "a base on another host stays",
      state: { apiBase: "https://api.example.org" },
      want: { apiBase: "https://api.example.org" },
    },
    {
      name: "a blocked base becomes the default",
      state: { apiBase: "https://agent.tovrin.invalid" },
      want: { apiBase: "http://127.0.0.1:8790" },
    },
    {
      name: "blocked entries leave the server list",
      state: { servers: ["http://a.example", "https://agent.tovrin.invalid/"] },
      want: { servers: ["http://a.example"] },
    },
    {
      name: "an unknown overlay corner becomes top-left",
      state: { overlayCorner: "bottom-right" },
      want: { overlayCorner: "top-left" },
    },
    {
      name: "a known overlay corner stays",
      state: { overlayCorner: "middle-left" },
      want: { overlayCorner: "middle-left" },
    },
    {
      name: "fields of a newer build survive, defaults fill the rest",
      state: { futureField: { a: 1 }, messageVolume: 0.3 },
      want: { futureField: { a: 1 }, messageVolume: 0.3, callVolume: 0.8, closeToTray: true },
    },
  ])("$name", async ({ state, want }) => {
    const store = await loadWith(storedForm(state));
    expect(store.getState()).toMatchObject(want);
  });

  it.each([
    ["nothing stored", null],
    ["stored text that is not JSON", "{not json"],
  ])("%s: the defaults stand", async (_, stored) => {
    const store = await loadWith(stored);
    const { defaultSettings } = await import("./settings");
    expect(store.getState()).toMatchObject(defaultSettings());
  });

  it("every change writes the whole state as {state, version 0}, actions left out", async () => {
    const store = await loadWith(storedForm({ futureField: 1 }));
    store.getState().setMentionSound(false);
    const saved = JSON.parse(localStorage.getItem(KEY)!) as {
      state: Record<string, unknown>;
      version: number;
    };
    expect(saved.version).toBe(0);
    expect(saved.state).toMatchObject({
      mentionSound: false,
      futureField: 1,
      apiBase: "http://127.0.0.1:8790",
    });
    expect(Object.values(saved.state).some((v) => typeof v === "function")).toBe(false);
    expect("setMentionSound" in saved.state).toBe(false);
  });
});

describe("settings actions", () => {
  it.each([
    [3, 2],
    [-0.5, 0],
    [1.25, 1.25],
  ])("setUserVolume(%s) stores %s", async (volume, stored) => {
    const store = await loadWith(null);
    store.getState().setUserVolume("u1", volume);
    expect(store.getState().userVolumes).toEqual({ u1: stored });
  });

  it("setLocalMute: true adds, false removes, false without an entry changes nothing", async () => {
    const store = await loadWith(null);
    const before = store.getState().localMutes;
    store.getState().setLocalMute("nobody", false);
    expect(store.getState().localMutes).toBe(before);
    store.getState().setLocalMute("u1", true);
    expect(store.getState().localMutes).toEqual({ u1: true });
    store.getState().setLocalMute("u1", false);
    expect(store.getState().localMutes).toEqual({});
  });

  it("setApiBase removes one trailing slash only", async () => {
    const store = await loadWith(null);
    store.getState().setApiBase("https://api.example.org//");
    expect(store.getState().apiBase).toBe("https://api.example.org/");
  });

  it("setServers normalises the list and always resets the epoch", async () => {
    const store = await loadWith(null);
    store.getState().setServers(["a.example/", "http://a.example", "https://b.example"]);
    store.getState().setClusterEpoch(9);
    store.getState().setServers(store.getState().servers);
    expect(store.getState()).toMatchObject({
      servers: ["http://a.example", "https://b.example"],
      clusterEpoch: 0,
    });
  });

  it("works in memory when storage refuses writes", async () => {
    const store = await loadWith(null);
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("quota", "QuotaExceededError");
    });
    store.getState().setPartial({ soundsMuted: true });
    expect(store.getState().soundsMuted).toBe(true);
  });
});
