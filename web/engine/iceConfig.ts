// Connection set-up for peer links: the user's own TURN servers when valid, else the service's.
import { useSettingsStore } from "@shell/settings/settings";

/** The service's relays; the deployment fills them in when it has its own. */
export const SERVICE_ICE_SERVERS: RTCIceServer[] = [];

export function userTurnUrls(text: string): string[] {
  return text
    .split(/[\s,]+/)
    .map((u) => u.trim())
    .filter((u) => /^turns?:/i.test(u));
}

export function buildIceConfig(): RTCConfiguration {
  const { turnUrls, turnUsername, turnCredential } = useSettingsStore.getState();
  const urls = userTurnUrls(turnUrls);
  if (urls.length === 0) return { iceServers: SERVICE_ICE_SERVERS };
  return { iceServers: [{ urls, username: turnUsername, credential: turnCredential }] };
}
