import { installFakeIpc, removeFakeIpc } from "@framework/testing/fakeIpc";
import { afterEach, describe, expect, it, vi } from "vitest";
import { invokeCommand, isCommandNotFound } from "./commands";
import { isDesktopShell, isNativeApp, openExternal, wantsMobileLayout } from "./platform";

afterEach(() => {
  removeFakeIpc();
  delete window.__tvMobile;
});

describe("wantsMobileLayout", () => {
  it.each([
    { w: 699, h: 900, coarse: false, narrow: true },
    { w: 700, h: 900, coarse: false, narrow: false },
    { w: 360, h: 560, coarse: false, narrow: true },
    { w: 1280, h: 480, coarse: true, narrow: true },
    { w: 1280, h: 800, coarse: true, narrow: false },
    { w: 1280, h: 480, coarse: false, narrow: false },
  ])("$w × $h, coarse $coarse → $narrow", ({ w, h, coarse, narrow }) => {
    expect(wantsMobileLayout(w, h, coarse)).toBe(narrow);
  });

  it("a mobile host is always narrow, but never inside the desktop shell", () => {
    window.__tvMobile = { isNativePlatform: () => true };
    expect(isNativeApp()).toBe(true);
    expect(wantsMobileLayout(1920, 1080, false)).toBe(true);
    installFakeIpc();
    expect(isNativeApp()).toBe(false);
  });

  it("a failing mobile test counts as false", () => {
    window.__tvMobile = {
      isNativePlatform: () => {
        throw new Error("no bridge");
      },
    };
    expect(isNativeApp()).toBe(false);
  });
});

describe("openExternal", () => {
  it.each(["https://example.org/a?b=1", "http://x.test", "mailto:a@b.test", "tel:+15551234"])(
    "desktop shell: %s goes to the opener",
    async (url) => {
      const ipc = installFakeIpc();
      const open = vi.spyOn(window, "open").mockImplementation(() => null);
      await openExternal(url);
      expect(ipc.lastCall("plugin:opener|open_url").args).toMatchObject({ url });
      expect(open).not.toHaveBeenCalled();
    },
  );

  it.each(["file:///etc/passwd", "javascript:alert(1)", "tovrin://localhost/x", "not a url"])(
    "%s is refused everywhere",
    async (url) => {
      const ipc = installFakeIpc();
      const open = vi.spyOn(window, "open").mockImplementation(() => null);
      vi.spyOn(console, "warn").mockImplementation(() => undefined);
      await openExternal(url);
      expect(ipc.calls).toEqual([]);
      removeFakeIpc();
      await openExternal(url);
      expect(open).not.toHaveBeenCalled();
    },
  );

  it("a URL the opener refuses is not retried as a new browsing context", async () => {
    installFakeIpc(() => ({ err: "Command plugin:opener|open_url not allowed by ACL" }));
    const open = vi.spyOn(window, "open").mockImplementation(() => null);
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    await expect(openExternal("https://example.org")).resolves.toBeUndefined();
    expect(open).not.toHaveBeenCalled();
  });

  it("outside the desktop shell it opens a new browsing context", async () => {
    const open = vi.spyOn(window, "open").mockImplementation(() => null);
    await openExternal("https://example.org");
    expect(open).toHaveBeenCalledWith("https://example.org", "_blank", "noopener,noreferrer");
  });

  it("the mobile bridge opens it when it can; a failure falls back to the browser", async () => {
    const open = vi.spyOn(window, "open").mockImplementation(() => null);
    const openUrl = vi.fn().mockRejectedValueOnce(new Error("x")).mockResolvedValue(undefined);
    window.__tvMobile = { isNativePlatform: () => true, openUrl };
    await openExternal("https://a.test");
    expect(open).toHaveBeenCalledTimes(1);
    await openExternal("https://b.test");
    expect(openUrl).toHaveBeenCalledTimes(2);
    expect(open).toHaveBeenCalledTimes(1);
  });
});

describe("native commands", () => {
  it("outside the desktop shell a command is not sent", async () => {
    expect(isDesktopShell()).toBe(false);
    await expect(invokeCommand("wg_status")).rejects.toThrow("desktop shell not available");
  });

  it("sends the name and camelCase arguments; commands without arguments send {}", async () => {
    const ipc = installFakeIpc((c) =>
      c.cmd === "wg_status"
        ? { ok: { supported: false, installed: false, path: null } }
        : { ok: [] },
    );
    await expect(invokeCommand("wg_status")).resolves.toEqual({
      supported: false,
      installed: false,
      path: null,
    });
    await invokeCommand("list_capture_windows", { withThumbs: true });
    expect(ipc.calls.map((c) => [c.cmd, c.args])).toEqual([
      ["wg_status", {}],
      ["list_capture_windows", { withThumbs: true }],
    ]);
  });

  it("a command the host does not know rejects with its not-found text", async () => {
    installFakeIpc((c) => ({ err: `Command ${c.cmd} not found` }));
    const err = await invokeCommand("detect_game").catch((e: unknown) => e);
    expect(isCommandNotFound(err)).toBe(true);
    expect(isCommandNotFound("Command x not allowed by ACL")).toBe(false);
  });
});
