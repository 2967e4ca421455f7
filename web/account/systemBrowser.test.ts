import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeIpc, removeFakeIpc } from "@framework/testing/fakeIpc";
import { ACCOUNT_FORGOT_URL, ACCOUNT_REGISTER_URL, FAMILY_ACCOUNT_CABINET_URL } from "./constants";
import { openInSystemBrowser } from "./systemBrowser";

afterEach(removeFakeIpc);

describe("account site addresses", () => {
  it("sit under one origin", () => {
    const origin = new URL(ACCOUNT_REGISTER_URL).origin;
    expect([ACCOUNT_REGISTER_URL, ACCOUNT_FORGOT_URL, FAMILY_ACCOUNT_CABINET_URL]).toEqual([
      `${origin}/auth/register`,
      `${origin}/auth/forgot`,
      `${origin}/cabinet`,
    ]);
  });
});

describe("openInSystemBrowser", () => {
  it("inside the desktop shell the host's opener opens it", async () => {
    const ipc = installFakeIpc();
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    await openInSystemBrowser(ACCOUNT_FORGOT_URL);
    expect(ipc.lastCall()).toMatchObject({
      cmd: "plugin:opener|open_url",
      args: { url: ACCOUNT_FORGOT_URL },
    });
    expect(open).not.toHaveBeenCalled();
  });

  it("a URL the opener refuses is not opened another way", async () => {
    installFakeIpc(() => ({ err: "Not allowed to open url" }));
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await expect(openInSystemBrowser("https://example.test/x")).resolves.toBeUndefined();
    expect(open).not.toHaveBeenCalled();
    expect(warn).toHaveBeenCalled();
  });

  it("outside the desktop shell a new browser window opens it", async () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    await openInSystemBrowser(ACCOUNT_REGISTER_URL);
    expect(open).toHaveBeenCalledWith(ACCOUNT_REGISTER_URL, "_blank", "noopener");
  });

  it("never rejects, even when the browser refuses the window", async () => {
    vi.spyOn(window, "open").mockImplementation(() => {
      throw new Error("blocked");
    });
    await expect(openInSystemBrowser(ACCOUNT_REGISTER_URL)).resolves.toBeUndefined();
  });

  it.each(["javascript:alert(1)", "file:///etc/passwd", "not a url"])(
    "%j goes nowhere",
    async (url) => {
      const ipc = installFakeIpc();
      const open = vi.spyOn(window, "open").mockReturnValue(null);
      vi.spyOn(console, "warn").mockImplementation(() => {});
      await openInSystemBrowser(url);
      expect(ipc.calls).toEqual([]);
      expect(open).not.toHaveBeenCalled();
    },
  );
});
