// The gateway client as the session sees it: renewal on expired tokens, sign-out on a revoked
// session, a fresh server choice before each reconnection.
import { useEffect } from "react";
import { api, gatewayUrl, refreshSession } from "@shell/session/api";
import { loadPushPrefs } from "@shell/notifications/notifications";
import { chooseApiServer } from "@shell/startup/servers";
import { SESSION_REVOKED_NOTICE, useAuthStore, type UserRecord } from "@shell/session/session";
import { useSettingsStore } from "@shell/settings/settings";
import { bindVoiceSender, handleVoiceDispatch } from "@voice/voiceOps";
import { handleChatDispatch } from "./chatEvents";
import { resetChatState, useChatStore } from "./chatStore";
import { GatewayClient, OP_DISPATCH, type GatewayHandlers } from "./gateway";
import { resetMessageLogs } from "./messages";
import { loadQuickReplies } from "./quickReplies";

export function identifyExtra(): Record<string, unknown> {
  const token = useAuthStore.getState().tovrinToken;
  return token ? { tovrin_token: token } : {};
}

export function handleGatewayDispatch(t: string, d: unknown): void {
  const data = (d ?? {}) as Record<string, unknown>;
  switch (t) {
    case "READY":
      api
        .get<UserRecord>("/api/v1/users/me")
        .then((user) => useAuthStore.getState().setUser(user))
        .catch(() => undefined);
      break;
    case "USER_UPDATE": {
      const { user, userId } = useAuthStore.getState();
      if (user && data.id === (userId ?? user.id)) {
        useAuthStore.getState().setUser({ ...user, ...(data as Partial<UserRecord>) });
      }
      break;
    }
    case "NOTIFY_PREFS":
      if (typeof data.sounds_muted === "boolean") {
        useSettingsStore.getState().setPartial({ soundsMuted: data.sounds_muted });
      }
      break;
    case "DND_UPDATE":
      useSettingsStore.getState().setPartial({
        dndUntil: typeof data.dnd_until === "number" ? data.dnd_until : 0,
      });
      break;
    default:
      break;
  }
}

/** Every dispatch reaches the session, the chat and the voice side; READY also reloads the
 * push preferences. */
export function dispatchToAll(t: string, d: unknown): void {
  handleGatewayDispatch(t, d);
  handleChatDispatch(t, d);
  handleVoiceDispatch(t, d);
  if (t === "READY") {
    void loadPushPrefs();
    // One beat at once, so that the round trip is known without waiting a whole interval.
    setTimeout(() => gatewayClient().wake(), 0);
  }
}

export const sessionGatewayHandlers: GatewayHandlers = {
  onDispatch: dispatchToAll,
  onStatus: (status) =>
    useChatStore.setState((s) => {
      // Without the link the user is not online to anyone, whatever READY said.
      const me = useAuthStore.getState().userId;
      if (status === "online" || !me || s.presence[me] === undefined)
        return { gatewayStatus: status };
      return { gatewayStatus: status, presence: { ...s.presence, [me]: "offline" } };
    }),
  onLatency: (ms) => useChatStore.setState({ latencyMs: Math.round(ms) }),
  onTokenExpired: () => {
    void refreshSession(useAuthStore.getState().accessToken ?? undefined);
  },
  onAuthRevoked: () => {
    const auth = useAuthStore.getState();
    auth.clear();
    auth.setNotice(SESSION_REVOKED_NOTICE);
  },
  resolveUrl: async () => {
    try {
      await chooseApiServer({ sticky: true });
    } catch {
      // the current base stays
    }
    return gatewayUrl();
  },
  identifyExtra,
};

let client: GatewayClient | null = null;

export function gatewayClient(): GatewayClient {
  if (!client) {
    const gw = new GatewayClient(sessionGatewayHandlers);
    client = gw;
    bindVoiceSender((state) => gw.send({ op: OP_DISPATCH, t: "VOICE_STATE_UPDATE", d: state }));
  }
  return client;
}

/** Sign-out on this device: the link closes as the client's own close, so the server ending
 * this session afterwards is not taken for a revocation from elsewhere. */
export function closeGatewayForSignOut(): void {
  client?.disconnect();
}

function endChatSession(): void {
  gatewayClient().disconnect();
  resetChatState();
  resetMessageLogs();
}

/**
 * Keeps the gateway connected while an access token is held: a new token (a renewal, another
 * sign-in) reconnects with it; no token, or the layout going away, ends the chat session.
 */
export function useGatewaySession(): void {
  const token = useAuthStore((s) => s.accessToken);
  useEffect(() => {
    if (!token) {
      endChatSession();
      return;
    }
    const gw = gatewayClient();
    gw.disconnect();
    gw.connect(gatewayUrl(), token);
    const chat = useChatStore.getState();
    void chat.refreshGuilds().catch(() => undefined);
    void chat.loadDms().catch(() => undefined);
    void loadQuickReplies();
  }, [token]);
  useEffect(() => endChatSession, []);
}
