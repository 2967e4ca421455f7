// The gateway client as the session sees it: renewal on expired tokens, sign-out on a revoked
// session, a fresh server choice before each reconnection.
import { useEffect } from "react";
import { api, gatewayUrl, refreshSession } from "@shell/api";
import { chooseApiServer } from "@shell/servers";
import { SESSION_REVOKED_NOTICE, useAuthStore, type UserRecord } from "@shell/session";
import { useSettingsStore } from "@shell/settings";
import { GatewayClient, type GatewayHandlers } from "./gateway";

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

export const sessionGatewayHandlers: GatewayHandlers = {
  onDispatch: handleGatewayDispatch,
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
  client ??= new GatewayClient(sessionGatewayHandlers);
  return client;
}

/** Keeps the gateway connected while an access token is held. */
export function useGatewaySession(): void {
  const token = useAuthStore((s) => s.accessToken);
  useEffect(() => {
    if (!token) return;
    const gw = gatewayClient();
    gw.connect(gatewayUrl(), token);
    return () => gw.disconnect();
  }, [token]);
}
