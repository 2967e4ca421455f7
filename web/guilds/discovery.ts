// Public guilds: the discovery list and joining one.
import { api } from "@shell/session/api";

export interface DiscoverableGuild {
  id: string;
  name: string;
  icon_url?: string | null;
  member_count?: number;
  discovery_tags?: string[];
  discovery_description?: string | null;
  joined?: boolean;
}

export async function listDiscoverableGuilds(query = "", limit = 30): Promise<DiscoverableGuild[]> {
  const list = await api.get<DiscoverableGuild[]>(
    `/api/v1/guilds/discover?q=${encodeURIComponent(query)}&limit=${limit}`,
  );
  return Array.isArray(list) ? list : [];
}

export async function joinPublicGuild(guildId: string): Promise<void> {
  await api.post(`/api/v1/guilds/${encodeURIComponent(guildId)}/join-public`, {});
}
