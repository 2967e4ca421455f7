import {
  FakeIpc,
  flush,
  installFakeIpc,
  removeFakeIpc,
  type Call,
} from "@framework/testing/fakeIpc";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import {
  checkForUpdate,
  installUpdate,
  isMainWindow,
  notifyUpdateAvailable,
  resetUpdateModuleForTests,
  startUpdateChecks,
  UPDATE_NOTIFIED_KEY,
  useUpdateStore,
} from "./update";

interface Host {
  release: { version: string; body?: string | null } | null;
  granted: boolean;
  request: "granted" | "denied" | "default";
  checkFails?: string;
}

let host: Host;
let rid = 0;

function answer(call: Call) {
  switch (call.cmd) {
    case "plugin:updater|check":
      if (host.checkFails) return { err: host.checkFails };
      return {
        ok: host.release && {
          rid: ++rid,
          currentVersion: "1.0.3",
          date: null,
          rawJson: {},
          ...host.release,
        },
      };
    case "plugin:notification|is_permission_granted":
      return { ok: host.granted };
    case "plugin:notification|request_permission":
      return { ok: host.request };
    case "plugin:updater|download_and_install":
      return { later: true as const };
    default:
      return { ok: null };
  }
}

const notifications = (ipc: FakeIpc) =>
  ipc.calls.filter((c) => c.cmd === "plugin:notification|notify").map((c) => c.args["options"]);
const checks = (ipc: FakeIpc) => ipc.calls.filter((c) => c.cmd === "plugin:updater|check").length;

beforeAll(async () => {
  // Loaded before any fake clock, so that the lazy imports resolve at once.
  await Promise.all([
    import("@framework/core"),
    import("@framework/plugins/updater"),
    import("@framework/plugins/notification"),
    import("@framework/plugins/process"),
  ]);
});

beforeEach(() => {
  host = { release: { version: "1.0.4", body: "- A\n- B; C" }, granted: true, request: "granted" };
  resetUpdateModuleForTests();
  useUpdateStore.setState({
    available: null,
    phase: "idle",
    progress: 0,
    error: null,
    dismissed: false,
  });
  localStorage.clear();
});

afterEach(() => {
  removeFakeIpc();
  vi.useRealTimers();
});

describe("isMainWindow", () => {
  it.each([
    ["main", true],
    ["overlay", false],
  ])("label %s → %s", async (label, want) => {
    installFakeIpc(answer, label);
    expect(await isMainWindow()).toBe(want);
  });

  it("is false outside the desktop shell", async () => {
    expect(await isMainWindow()).toBe(false);
  });
});

describe("checkForUpdate", () => {
  it("outside the desktop shell answers false without asking", async () => {
    expect(await checkForUpdate()).toBe(false);
    expect(useUpdateStore.getState().available).toBeNull();
  });

  it("a found release fills the store, an empty answer leaves it", async () => {
    const ipc = installFakeIpc(answer);
    expect(await checkForUpdate()).toBe(true);
    expect(useUpdateStore.getState().available).toEqual({ version: "1.0.4", notes: "- A\n- B; C" });
    host.release = null;
    expect(await checkForUpdate()).toBe(false);
    expect(useUpdateStore.getState().available).toEqual({ version: "1.0.4", notes: "- A\n- B; C" });
    expect(checks(ipc)).toBe(2);
  });

  it("a null body gives empty notes", async () => {
    installFakeIpc(answer);
    host.release = { version: "1.0.4", body: null };
    await checkForUpdate();
    expect(useUpdateStore.getState().available).toEqual({ version: "1.0.4", notes: "" });
  });

  it("'Позже' holds for the same release and ends with a newer one", async () => {
    installFakeIpc(answer);
    await checkForUpdate();
    useUpdateStore.getState().dismiss();
    await checkForUpdate();
    expect(useUpdateStore.getState().dismissed).toBe(true);
    host.release = { version: "1.0.5", body: "" };
    await checkForUpdate();
    expect(useUpdateStore.getState()).toMatchObject({
      available: { version: "1.0.5" },
      dismissed: false,
    });
  });

  it("a failed check is logged and keeps the earlier release", async () => {
    installFakeIpc(answer);
    await checkForUpdate();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    host.checkFails = "no update endpoint answered with a release";
    expect(await checkForUpdate()).toBe(false);
    expect(warn).toHaveBeenCalledWith("update check", expect.anything());
    expect(useUpdateStore.getState().available?.version).toBe("1.0.4");
  });

  it("a check during an installation only updates the release", async () => {
    installFakeIpc(answer);
    await checkForUpdate();
    void installUpdate();
    await flush();
    host.release = { version: "1.0.5", body: "" };
    await checkForUpdate();
    expect(useUpdateStore.getState()).toMatchObject({
      phase: "downloading",
      available: { version: "1.0.5" },
    });
  });
});

describe("notifyUpdateAvailable", () => {
  it("announces each release once, with the version in the title", async () => {
    const ipc = installFakeIpc(answer);
    await notifyUpdateAvailable("1.0.4", "- A\n- B; C");
    await notifyUpdateAvailable("1.0.4", "- A\n- B; C");
    expect(notifications(ipc)).toEqual([
      { title: "Tovrin Vyre: доступна новая версия 1.0.4", body: "A · B; C" },
    ]);
    expect(localStorage.getItem(UPDATE_NOTIFIED_KEY)).toBe("1.0.4");
    await notifyUpdateAvailable("1.0.5", "");
    expect(notifications(ipc)[1]).toEqual({
      title: "Tovrin Vyre: доступна новая версия 1.0.5",
      body: "Откройте Tovrin Vyre, чтобы обновиться",
    });
  });

  it.each([
    { name: "granted at once", granted: true, request: "denied", shown: 1, asked: 0 },
    { name: "granted on request", granted: false, request: "granted", shown: 1, asked: 1 },
    { name: "refused", granted: false, request: "denied", shown: 0, asked: 1 },
    { name: "left undecided", granted: false, request: "default", shown: 0, asked: 1 },
  ] as const)("permission $name", async ({ granted, request, shown, asked }) => {
    host.granted = granted;
    host.request = request;
    const ipc = installFakeIpc(answer);
    await notifyUpdateAvailable("1.0.4", "x");
    expect(notifications(ipc)).toHaveLength(shown);
    expect(ipc.calls.filter((c) => c.cmd.endsWith("request_permission"))).toHaveLength(asked);
    // Announced whether or not it could be shown.
    expect(localStorage.getItem(UPDATE_NOTIFIED_KEY)).toBe("1.0.4");
  });

  it("a failing notification plugin is silent and still counts", async () => {
    installFakeIpc((c) =>
      c.cmd.startsWith("plugin:notification") ? { err: "no server" } : answer(c),
    );
    await expect(notifyUpdateAvailable("1.0.4", "")).resolves.toBeUndefined();
    expect(localStorage.getItem(UPDATE_NOTIFIED_KEY)).toBe("1.0.4");
  });

  it("a check announces the release it found", async () => {
    const ipc = installFakeIpc(answer);
    await checkForUpdate();
    await flush();
    expect(notifications(ipc)).toHaveLength(1);
  });
});

describe("installUpdate phases", () => {
  async function begin() {
    const ipc = installFakeIpc(answer);
    await checkForUpdate();
    const done = installUpdate();
    await flush();
    const call = ipc.lastCall("plugin:updater|download_and_install");
    const channel = FakeIpc.channelId(call.args["onEvent"]);
    const send = (...messages: unknown[]) => ipc.deliver(messages.map((m) => [0, channel, m]));
    const finish = async (err?: string) => {
      ipc.deliver([err === undefined ? [1, call.id, null] : [2, call.id, err]]);
      await done;
    };
    return { ipc, send, finish, rid: call.args["rid"] };
  }

  const state = () => {
    const { phase, progress, error } = useUpdateStore.getState();
    return { phase, progress, error };
  };

  it("without a pending release does nothing", async () => {
    const ipc = installFakeIpc(answer);
    await installUpdate();
    expect(ipc.calls).toEqual([]);
    expect(state()).toEqual({ phase: "idle", progress: 0, error: null });
  });

  it("downloads with progress, installs, then restarts", async () => {
    const { ipc, send, finish, rid: usedRid } = await begin();
    expect(usedRid).toBe(rid);
    expect(state()).toEqual({ phase: "downloading", progress: 0, error: null });
    send(
      { event: "Started", data: { contentLength: 200 } },
      { event: "Progress", data: { chunkLength: 50 } },
    );
    expect(state().progress).toBe(0.25);
    send({ event: "Progress", data: { chunkLength: 250 } });
    expect(state().progress).toBe(1);
    send({ event: "Finished" });
    expect(state()).toEqual({ phase: "installing", progress: 1, error: null });
    expect(ipc.calls.some((c) => c.cmd === "plugin:process|restart")).toBe(false);
    await finish();
    expect(ipc.calls.filter((c) => c.cmd === "plugin:process|restart")).toHaveLength(1);
  });

  it("without a content length the share stays 0 until the installation step", async () => {
    const { send } = await begin();
    send(
      { event: "Started", data: { contentLength: null } },
      { event: "Progress", data: { chunkLength: 4096 } },
      { event: "Progress", data: {} },
    );
    expect(state()).toEqual({ phase: "downloading", progress: 0, error: null });
    send({ event: "Finished" });
    expect(state().progress).toBe(1);
  });

  it("a refused package shows the updater's text; 'Обновить' starts again", async () => {
    const { ipc, send, finish } = await begin();
    send({ event: "Started", data: { contentLength: 10 } }, { event: "Finished" });
    await finish("The signature verification failed");
    expect(state()).toEqual({
      phase: "error",
      progress: 1,
      error: "The signature verification failed",
    });
    expect(ipc.calls.some((c) => c.cmd === "plugin:process|restart")).toBe(false);

    void installUpdate();
    await flush();
    expect(state()).toEqual({ phase: "downloading", progress: 0, error: null });
    expect(ipc.calls.filter((c) => c.cmd === "plugin:updater|download_and_install")).toHaveLength(
      2,
    );
  });

  it("a failing restart is an error too", async () => {
    const ipc = installFakeIpc((c) =>
      c.cmd === "plugin:process|restart" ? { err: "restart failed" } : answer(c),
    );
    await checkForUpdate();
    const done = installUpdate();
    await flush();
    ipc.deliver([[1, ipc.lastCall("plugin:updater|download_and_install").id, null]]);
    await done;
    expect(state()).toMatchObject({ phase: "error", error: "restart failed" });
  });
});

describe("startUpdateChecks timing", () => {
  it("first after 4 s, then every 30 min; focus checks only 10 min after the last", async () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date("2025-06-01T12:00:00Z"));
    const ipc = installFakeIpc(answer);
    startUpdateChecks();
    startUpdateChecks();
    await vi.advanceTimersByTimeAsync(3_999);
    expect(checks(ipc)).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(checks(ipc)).toBe(1);

    await vi.advanceTimersByTimeAsync(5 * 60_000);
    window.dispatchEvent(new Event("focus"));
    await vi.advanceTimersByTimeAsync(0);
    expect(checks(ipc)).toBe(1);

    await vi.advanceTimersByTimeAsync(6 * 60_000);
    window.dispatchEvent(new Event("focus"));
    await vi.advanceTimersByTimeAsync(0);
    expect(checks(ipc)).toBe(2);

    // The periodic check counts from its own timer, with no minimum gap.
    await vi.advanceTimersByTimeAsync(30 * 60_000 - (4_000 + 11 * 60_000));
    expect(checks(ipc)).toBe(3);
  });

  it("the overlay window never checks", async () => {
    vi.useFakeTimers();
    const ipc = installFakeIpc(answer, "overlay");
    startUpdateChecks();
    await vi.advanceTimersByTimeAsync(3_600_000);
    window.dispatchEvent(new Event("focus"));
    await vi.advanceTimersByTimeAsync(0);
    expect(checks(ipc)).toBe(0);
  });
});
