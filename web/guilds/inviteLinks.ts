// Invite links of guilds: creating an invite and the public URL that leads to it.
import { api } from "@shell/session/api";
import { SERVICE_WEB_ORIGIN } from "@shell/settings/serviceSite";

export interface InviteAnswer {
  code: string;
  url?: string | null;
  guild_id?: string;
  expires_at?: string | null;
  max_uses?: number | null;
}

export function createGuildInvite(
  guildId: string,
  body: { expires_in_seconds: number | null; max_uses: number | null },
): Promise<InviteAnswer> {
  return api.post<InviteAnswer>(`/api/v1/guilds/${encodeURIComponent(guildId)}/invites`, body);
}

/** The public invite URL: the one the server gave, else the service's invite page. */
export function inviteLink(invite: InviteAnswer, _apiBase: string): string {
  if (invite.url && /^https?:\/\//i.test(invite.url)) return invite.url;
  return `${SERVICE_WEB_ORIGIN}/invite/${invite.code.toUpperCase()}`;
}
