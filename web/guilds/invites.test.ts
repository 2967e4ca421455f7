import { installFakeIpc, removeFakeIpc } from "@framework/testing/fakeIpc";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAuthStore } from "@shell/session/session";
import { useSettingsStore } from "@shell/settings/settings";
import { useInviteStore } from "./inviteStore";
import { acceptPendingInvite, captureInviteLinks, handleInviteLink, inviteCodeOf } from "./invites";
import { useTemplateWizardStore } from "./templateWizard";

function acceptingServer() {
  const calls: string[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string) => {
      calls.push(url);
      return new Response('{"guild":{"name":"Клан"}}', { status: 200 });
    }),
  );
  return calls;
}

beforeEach(() => {
  useSettingsStore.setState({ apiBase: "http://api.test" });
  useAuthStore.getState().clear();
  useInviteStore.setState({ pending: null, notice: null });
  useTemplateWizardStore.setState({ templateCode: null });
});

afterEach(() => {
  localStorage.clear();
  removeFakeIpc();
  window.history.replaceState(null, "", "/");
});

describe("inviteCodeOf", () => {
  it.each([
    ["tovrinvyre://invite/abc123", "ABC123"],
    ["https://vyre.example/invite/Qx7-z?utm=1", "QX7-Z"],
    ["  k9k9k9 ", "K9K9K9"],
    ["tovrinvyre://auth/done", null],
    ["https://vyre.example/about", null],
    ["два слова", null],
  ])("%s → %s", (link, code) => {
    expect(inviteCodeOf(link)).toBe(code);
  });
});

describe("handleInviteLink", () => {
  it("signed out: the code waits as the pending invite, in upper case and in storage", () => {
    const calls = acceptingServer();
    expect(handleInviteLink("tovrinvyre://invite/abc123")).toBe("ABC123");
    expect(useInviteStore.getState().pending).toBe("ABC123");
    expect(localStorage.getItem("tv-pending-invite")).toBe("ABC123");
    expect(calls).toEqual([]);
  });

  it("signed in: accepted at once, with a notice", async () => {
    useAuthStore.setState({ accessToken: "a" });
    const calls = acceptingServer();
    expect(handleInviteLink("abc123")).toBe("ABC123");
    await vi.waitFor(() =>
      expect(useInviteStore.getState().notice).toEqual({
        ok: true,
        text: "Вы вступили на сервер «Клан»",
      }),
    );
    expect(calls).toEqual(["http://api.test/api/v1/invites/ABC123/accept"]);
  });

  it("a template link opens the wizard only when signed in", () => {
    handleInviteLink("tovrinvyre://template/tpl-1");
    expect(useTemplateWizardStore.getState().templateCode).toBeNull();
    useAuthStore.setState({ accessToken: "a" });
    expect(handleInviteLink("tovrinvyre://template/tpl-1")).toBeNull();
    expect(useTemplateWizardStore.getState().templateCode).toBe("tpl-1");
  });

  it("the sign-in deep link does nothing", () => {
    expect(handleInviteLink("tovrinvyre://auth/done")).toBeNull();
    expect(useInviteStore.getState().pending).toBeNull();
  });

  it("acceptPendingInvite accepts and forgets the pending code", async () => {
    handleInviteLink("abc123");
    useAuthStore.setState({ accessToken: "a" });
    const calls = acceptingServer();
    acceptPendingInvite();
    expect(useInviteStore.getState().pending).toBeNull();
    expect(localStorage.getItem("tv-pending-invite")).toBeNull();
    await vi.waitFor(() => expect(calls).toHaveLength(1));
  });
});

describe("captureInviteLinks", () => {
  it("takes ?invite= from the address and removes it", () => {
    window.history.replaceState(null, "", "/?invite=zz99&x=1#home");
    captureInviteLinks();
    expect(useInviteStore.getState().pending).toBe("ZZ99");
    expect(window.location.search).toBe("?x=1");
    expect(window.location.hash).toBe("#home");
  });

  it("in the desktop shell: links of the start in order, then later ones", async () => {
    const ipc = installFakeIpc((c) => {
      if (c.cmd === "plugin:deep-link|get_current")
        return { ok: ["tovrinvyre://auth/done", "tovrinvyre://invite/first"] };
      if (c.cmd === "plugin:event|listen") return { ok: 7 };
      return { ok: null };
    });
    captureInviteLinks();
    await vi.waitFor(() =>
      expect(ipc.calls.some((c) => c.cmd === "plugin:event|listen")).toBe(true),
    );
    expect(useInviteStore.getState().pending).toBe("FIRST");
    const handler = ipc.lastCall("plugin:event|listen").args.handler as number;
    ipc.deliver([
      [3, handler, { event: "deep-link://new-url", id: 7, payload: ["tovrinvyre://invite/later"] }],
    ]);
    expect(useInviteStore.getState().pending).toBe("LATER");
  });

  it('a failing deep-link part is logged as "deep-link init"', async () => {
    installFakeIpc(() => ({ err: "Command plugin:deep-link|get_current not allowed by ACL" }));
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    captureInviteLinks();
    await vi.waitFor(() => expect(warn).toHaveBeenCalledWith("deep-link init", expect.anything()));
  });
});
