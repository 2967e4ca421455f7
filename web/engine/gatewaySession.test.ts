import { beforeEach, describe, expect, it, vi } from "vitest";
import { SESSION_REVOKED_NOTICE, useAuthStore } from "@shell/session/session";
import { useSettingsStore } from "@shell/settings/settings";
import { useChatStore } from "./chatStore";
import {
  dispatchToAll,
  handleGatewayDispatch,
  identifyExtra,
  sessionGatewayHandlers,
} from "./gatewaySession";
import { useVoicePresenceStore } from "./voicePresenceStore";

beforeEach(() => {
  useAuthStore.setState({
    accessToken: "a",
    refreshToken: "r",
    userId: "u1",
    username: "anna",
    tovrinToken: null,
    user: null,
    notice: null,
  });
});

describe("the gateway and the session", () => {
  it.each<[string, string]>([
    ["reconnecting", "offline"],
    ["offline", "offline"],
    ["connecting", "offline"],
    ["online", "online"],
  ])("the link %s leaves the own presence %s", (status, want) => {
    useChatStore.setState({ presence: { u1: "online", u2: "online" } });
    sessionGatewayHandlers.onStatus!(status as "online");
    expect(useChatStore.getState()).toMatchObject({
      gatewayStatus: status,
      presence: { u1: want, u2: "online" },
    });
  });

  it("READY's voice states replace the ones from before the link went down", () => {
    useVoicePresenceStore.setState({
      members: {
        stale: {
          user_id: "stale",
          channel_id: "v0",
          guild_id: "g",
          muted: false,
          deafened: false,
          streaming: false,
          camera: false,
        },
      },
    });
    dispatchToAll("READY", {
      voice_states: [{ user_id: "u2", channel_id: "v1", guild_id: "g", muted: true }],
    });
    expect(Object.keys(useVoicePresenceStore.getState().members)).toEqual(["u2"]);
    expect(useVoicePresenceStore.getState().members.u2).toMatchObject({
      channel_id: "v1",
      muted: true,
    });
  });

  it("a revoked session signs out and leaves the notice", () => {
    sessionGatewayHandlers.onAuthRevoked!("Session revoked");
    expect(useAuthStore.getState()).toMatchObject({
      accessToken: null,
      refreshToken: null,
      notice: SESSION_REVOKED_NOTICE,
    });
  });

  it("identify carries the family token only when one is held", () => {
    expect(identifyExtra()).toEqual({});
    useAuthStore.setState({ tovrinToken: "fam" });
    expect(identifyExtra()).toEqual({ tovrin_token: "fam" });
  });

  it.each([
    [{ sounds_muted: true }, "NOTIFY_PREFS", { soundsMuted: true }],
    [{ dnd_until: 1700000000 }, "DND_UPDATE", { dndUntil: 1700000000 }],
    [{ dnd_until: "soon" }, "DND_UPDATE", { dndUntil: 0 }],
  ])("%j as %s writes the settings", (d, t, want) => {
    handleGatewayDispatch(t, d);
    expect(useSettingsStore.getState()).toMatchObject(want);
  });

  it("USER_UPDATE of the own user merges into the user record", () => {
    useAuthStore.setState({ user: { id: "u1", username: "anna", display_name: "Anna" } });
    handleGatewayDispatch("USER_UPDATE", { id: "u1", display_name: "Аня" });
    handleGatewayDispatch("USER_UPDATE", { id: "u2", display_name: "Other" });
    expect(useAuthStore.getState().user).toEqual({
      id: "u1",
      username: "anna",
      display_name: "Аня",
    });
  });

  it("READY fetches the own user record", async () => {
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => new Response('{"id":"u1","username":"anna"}', { status: 200 })),
    );
    handleGatewayDispatch("READY", {});
    await vi.waitFor(() =>
      expect(useAuthStore.getState().user).toEqual({ id: "u1", username: "anna" }),
    );
    expect(vi.mocked(fetch).mock.calls[0]?.[0]).toMatch(/\/api\/v1\/users\/me$/);
  });
});
