// Inviting a friend to a guild: one cached invite link per guild, sent as a DM.
import { useChatStore, upsertDm, type DmRecord } from "@engine/chatStore";
import { p2pSendChat } from "@engine/messages";
import { createGuildInvite, inviteLink } from "./inviteLinks";
import { api, currentApiBase } from "@shell/session/api";
import { parseServerList, BUILTIN_API_SERVERS } from "@shell/settings/serverList";
import { SERVICE_WEB_ORIGIN } from "@shell/settings/serviceSite";

export const INVITE_CACHE_MS = 144 * 60 * 60 * 1000;
export const INVITE_LIFETIME_S = 604800;

const cache = new Map<string, { link: string; at: number }>();

/** The built-in servers reached by a bare IPv4 address: their invite URLs are no use outside. */
export function bareIpHosts(list: string = BUILTIN_API_SERVERS): string[] {
  const out: string[] = [];
  for (const url of parseServerList(list)) {
    try {
      const host = new URL(url).hostname;
      if (/^\d{1,3}(\.\d{1,3}){3}$/.test(host)) out.push(host);
    } catch {
      // not a URL: not a host either
    }
  }
  return out;
}

export async function guildInviteLink(guildId: string, now: number = Date.now()): Promise<string> {
  const hit = cache.get(guildId);
  if (hit && now - hit.at < INVITE_CACHE_MS) return hit.link;
  const invite = await createGuildInvite(guildId, {
    expires_in_seconds: INVITE_LIFETIME_S,
    max_uses: null,
  });
  const base = currentApiBase();
  const bare = bareIpHosts().some((h) => base.includes(h) || (invite.url ?? "").includes(h));
  const link = bare
    ? `${SERVICE_WEB_ORIGIN}/invite/${invite.code.toUpperCase()}`
    : inviteLink(invite, base);
  cache.set(guildId, { link, at: now });
  return link;
}

export function clearInviteLinkCache(): void {
  cache.clear();
}

export async function sendGuildInvite(guildId: string, userId: string): Promise<void> {
  const link = await guildInviteLink(guildId);
  const dm = await api.post<DmRecord>(
    `/api/v1/dms/channels?other_user_id=${encodeURIComponent(userId)}`,
    {},
  );
  upsertDm(dm);
  void useChatStore
    .getState()
    .loadDms()
    .catch(() => undefined);
  const name = useChatStore.getState().guilds.find((g) => g.id === guildId)?.name || "сервер";
  await p2pSendChat(dm.id, `Приглашаю тебя на сервер «${name}» 👋\n${link}`);
}
