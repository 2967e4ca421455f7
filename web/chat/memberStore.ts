// Members of the guilds the member list has shown, loaded when it shows them.
import { create } from "zustand";
import { api } from "@shell/session/api";
import { withoutKey } from "@shell/platform/records";
import type { UserRecord } from "@shell/session/session";

export interface GuildMember {
  user: UserRecord;
  joined_at?: string;
}

export const useGuildMembersStore = create<{ byGuild: Record<string, GuildMember[]> }>()(() => ({
  byGuild: {},
}));

export async function loadGuildMembers(guildId: string): Promise<void> {
  try {
    const list = await api.get<GuildMember[]>(
      `/api/v1/guilds/${encodeURIComponent(guildId)}/members`,
    );
    useGuildMembersStore.setState((s) => ({ byGuild: { ...s.byGuild, [guildId]: list } }));
  } catch {
    // the list stays as it was
  }
}

/** A member joined or left: the list loads again the next time it is needed. */
export function forgetGuildMembers(guildId: string): void {
  useGuildMembersStore.setState((s) => {
    const byGuild = withoutKey(s.byGuild, guildId);
    return byGuild === s.byGuild ? s : { byGuild };
  });
}
