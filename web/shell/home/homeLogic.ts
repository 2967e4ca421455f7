// The home board's pure rules: the greeting, who is live in voice, server recommendations by
// game, friends' activity and the unread mentions.
import type { VoiceState } from "@engine/voicePresenceStore";
import type { ActivityRecord } from "@social/activityStore";

export function greetingForHour(date: Date = new Date()): string {
  const h = date.getHours();
  if (h < 5) return "Доброй ночи";
  if (h < 12) return "Доброе утро";
  if (h < 18) return "Добрый день";
  return "Добрый вечер";
}

export interface LiveEntry extends VoiceState {
  friend: boolean;
}

export function liveVoiceEntries(
  members: Record<string, VoiceState> | readonly VoiceState[],
  friendIds: ReadonlySet<string>,
  ownId: string | null,
  limit = 12,
): LiveEntry[] {
  const list = Array.isArray(members) ? members : Object.values(members);
  return list
    .filter((m) => m.channel_id && !m.channel_id.startsWith("call:") && m.user_id !== ownId)
    .map((m) => ({ ...m, friend: friendIds.has(m.user_id) }))
    .sort(
      (a, b) =>
        Number(b.friend) - Number(a.friend) ||
        Number(b.streaming) - Number(a.streaming) ||
        Number(b.camera) - Number(a.camera) ||
        (a.user_id < b.user_id ? -1 : a.user_id > b.user_id ? 1 : 0),
    )
    .slice(0, limit);
}

export const GAME_ALIASES: Readonly<Record<string, readonly string[]>> = {
  "counter-strike 2": ["cs2", "cs", "кс", "кс2", "counter-strike", "csgo"],
  "dota 2": ["dota", "дота", "dota2"],
  rust: ["rust", "раст"],
  "apex legends": ["apex", "апекс"],
  "pubg: battlegrounds": ["pubg", "пабг"],
  minecraft: ["minecraft", "майнкрафт"],
  valorant: ["valorant", "валорант"],
};

export function gameMatchKeys(game: string): string[] {
  const g = game.trim().toLowerCase();
  if (!g) return [];
  const keys = new Set<string>([g]);
  for (const word of g.split(/[^a-z0-9а-яё]+/)) if ([...word].length >= 3) keys.add(word);
  for (const [canonical, aliases] of Object.entries(GAME_ALIASES)) {
    if (g === canonical || aliases.includes(g)) {
      keys.add(canonical);
      for (const a of aliases) keys.add(a);
    }
  }
  return [...keys];
}

export interface RecommendableGuild {
  id: string;
  name: string;
  member_count?: number;
  discovery_tags?: readonly string[];
  discovery_description?: string | null;
  joined?: boolean;
  icon_url?: string | null;
}

export interface Recommendation<G extends RecommendableGuild = RecommendableGuild> {
  guild: G;
  matched: string | null;
  score: number;
}

export function recommendGuilds<G extends RecommendableGuild>(
  guilds: readonly G[],
  games: readonly string[],
  limit = 6,
): Recommendation<G>[] {
  const keyed = games.map((game) => ({ game, keys: gameMatchKeys(game) }));
  return guilds
    .filter((g) => !g.joined)
    .map((guild) => {
      const text = [guild.name, ...(guild.discovery_tags ?? []), guild.discovery_description ?? ""]
        .join(" ")
        .toLowerCase();
      const matched = keyed.find(({ keys }) => keys.some((k) => text.includes(k)))?.game ?? null;
      const score = (matched ? 1000 : 0) + Math.min(999, Math.max(0, guild.member_count ?? 0));
      return { guild, matched, score };
    })
    .sort((a, b) => b.score - a.score || a.guild.name.localeCompare(b.guild.name))
    .slice(0, limit);
}

export interface GuildChannels {
  id: string;
  name: string;
  channels: readonly { id: string; name: string }[];
}

export interface UnreadEntry {
  channelId: string;
  channelName: string;
  guildId: string;
  guildName: string;
  mentions: number;
  unread: number;
}

export function unreadEntries(
  mentions: Readonly<Record<string, number>>,
  unread: Readonly<Record<string, number>>,
  guilds: readonly GuildChannels[],
  excluded: ReadonlySet<string> | readonly string[],
  isGuildMuted: (guildId: string) => boolean,
  limit = 8,
): UnreadEntry[] {
  const skip = new Set(excluded);
  const ids = new Set([...Object.keys(mentions), ...Object.keys(unread)]);
  const out: UnreadEntry[] = [];
  for (const id of ids) {
    if (skip.has(id)) continue;
    const guild = guilds.find((g) => g.channels.some((c) => c.id === id));
    if (!guild) continue;
    const channel = guild.channels.find((c) => c.id === id);
    const m = Math.max(0, mentions[id] ?? 0);
    const u = isGuildMuted(guild.id) ? 0 : Math.max(0, unread[id] ?? 0);
    if (m === 0 && u === 0) continue;
    out.push({
      channelId: id,
      channelName: channel?.name ?? "",
      guildId: guild.id,
      guildName: guild.name || "Сервер",
      mentions: m,
      unread: u,
    });
  }
  return out.sort((a, b) => b.mentions - a.mentions || b.unread - a.unread).slice(0, limit);
}

export interface FriendActivityRow {
  userId: string;
  online: boolean;
  label: string;
  rank: number;
}

/** Friends worth showing: in a game, in voice, with a status, or online; at most 8. */
export function friendActivityRows(
  friendIds: readonly string[],
  presence: Readonly<Record<string, string>>,
  inVoice: ReadonlySet<string>,
  activities: Readonly<Record<string, ActivityRecord>>,
  label: (record: ActivityRecord | undefined) => string | null,
  limit = 8,
): FriendActivityRow[] {
  return friendIds
    .map((id) => {
      const online = presence[id] !== undefined && presence[id] !== "offline";
      const voice = inVoice.has(id);
      const activity = activities[id];
      const own = label(activity);
      const rank = activity?.game ? 3 : voice ? 2 : own ? 1.5 : online ? 1 : 0;
      const text = own ?? (voice ? "🔊 В голосовом канале" : online ? "В сети" : "");
      return { userId: id, online, label: text, rank };
    })
    .filter((r) => r.rank > 0)
    .sort((a, b) => b.rank - a.rank)
    .slice(0, limit);
}
