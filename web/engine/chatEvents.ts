// The gateway's events as they reach the chat store and the conversation logs.
import { forgetGuildMembers } from "@chat/memberStore";
import { dropGuildFromFolders } from "@guilds/folders";
import { withoutKey } from "@shell/platform/records";
import { useAuthStore, type UserRecord } from "@shell/session/session";
import { applyVoiceState, replaceVoiceStates, type VoiceState } from "./voicePresenceStore";
import {
  upsertDm,
  useChatStore,
  type ChannelRecord,
  type DmRecord,
  type GuildRecord,
  type ReadyGuild,
} from "./chatStore";
import {
  applyServerDelete,
  applyServerEdit,
  applyServerMessage,
  forgetLoadedHistory,
  loadHistory,
  type ServerMessage,
} from "./messages";

type GuildWithChannels = GuildRecord & { channels?: ChannelRecord[] };

interface ReadyPayload {
  user?: UserRecord;
  guilds?: GuildWithChannels[];
  dms?: DmRecord[];
  users?: UserRecord[];
  presences?: { user_id: string; status: string }[];
  voice_states?: VoiceState[];
}

function splitGuild(g: GuildWithChannels): { guild: GuildRecord; ready: ReadyGuild } {
  const { channels, ...guild } = g;
  return { guild, ready: { id: g.id, name: g.name, channels: channels ?? [] } };
}

function applyReady(d: ReadyPayload): void {
  const chat = useChatStore.getState();
  const guilds: GuildRecord[] = [];
  const readyGuilds: Record<string, ReadyGuild> = {};
  for (const g of d.guilds ?? []) {
    const { guild, ready } = splitGuild(g);
    guilds.push(guild);
    readyGuilds[g.id] = ready;
  }
  const users = { ...chat.users };
  for (const u of [...(d.users ?? []), ...(d.user ? [d.user] : [])]) {
    if (u?.id) users[u.id] = { ...users[u.id], ...u };
  }
  for (const dm of d.dms ?? []) if (dm.recipient?.id) users[dm.recipient.id] = dm.recipient;
  const presence: Record<string, string> = {};
  for (const p of d.presences ?? []) presence[p.user_id] = p.status;
  // The signed-in user is online by being here.
  const me = d.user?.id ?? useAuthStore.getState().userId;
  if (me) presence[me] = "online";
  const selected = chat.selectedGuildId ? readyGuilds[chat.selectedGuildId] : undefined;
  useChatStore.setState({
    guilds,
    readyGuilds,
    dms: d.dms ?? chat.dms,
    users,
    presence,
    ...(selected ? { channels: selected.channels } : {}),
  });
  // Who is in voice now; states from before the link went down may be stale.
  replaceVoiceStates(d.voice_states ?? []);
  // Messages may have been missed while the link was down.
  forgetLoadedHistory();
  const now = useChatStore.getState();
  const open = now.view === "dms" ? now.selectedDmId : now.selectedChannelId;
  if (open) void loadHistory(open);
  else if (now.view === "guild" && !now.selectedGuildId && guilds[0]) {
    void now.selectGuild(guilds[0].id).catch(() => undefined);
  }
}

function removeGuild(id: string): void {
  const chat = useChatStore.getState();
  const readyGuilds = withoutKey(chat.readyGuilds, id);
  const selected = chat.selectedGuildId === id;
  useChatStore.setState({
    guilds: chat.guilds.filter((g) => g.id !== id),
    readyGuilds,
    ...(selected ? { selectedGuildId: null, channels: [], selectedChannelId: null } : {}),
  });
  dropGuildFromFolders(id);
}

function noteDmPreview(m: ServerMessage): void {
  const chat = useChatStore.getState();
  const dm = chat.dms.find((x) => x.id === m.channel_id);
  if (!dm) return;
  upsertDm({ ...dm, last_message_preview: m.content, last_message_at: m.created_at });
}

export function handleChatDispatch(t: string, d: unknown): void {
  const data = (d ?? {}) as Record<string, unknown>;
  const chat = useChatStore.getState();
  switch (t) {
    case "READY":
      applyReady(data as ReadyPayload);
      break;
    case "GUILD_CREATE": {
      const { guild, ready } = splitGuild(data as GuildWithChannels);
      if (!guild.id) break;
      useChatStore.setState((s) => ({
        guilds: [...s.guilds.filter((g) => g.id !== guild.id), guild],
        readyGuilds: { ...s.readyGuilds, [guild.id]: ready },
        ...(s.selectedGuildId === guild.id ? { channels: ready.channels } : {}),
      }));
      break;
    }
    case "GUILD_DELETE":
      if (typeof data.id === "string") removeGuild(data.id);
      break;
    case "GUILD_MEMBER_ADD":
    case "GUILD_MEMBER_REMOVE":
      if (typeof data.guild_id === "string") forgetGuildMembers(data.guild_id);
      if (data.user && typeof data.user === "object") chat.cacheUser(data.user as UserRecord);
      break;
    case "DM_CREATE":
      if (typeof data.id === "string") upsertDm(data as unknown as DmRecord);
      break;
    case "MESSAGE_CREATE": {
      const m = data as unknown as ServerMessage;
      if (m.author?.id) chat.cacheUser(m.author as UserRecord);
      applyServerMessage(m);
      noteDmPreview(m);
      break;
    }
    case "MESSAGE_UPDATE":
      applyServerEdit(data as unknown as ServerMessage);
      break;
    case "MESSAGE_DELETE":
      applyServerDelete(data as unknown as { id: string; channel_id: string });
      break;
    case "PRESENCE_UPDATE":
      if (typeof data.user_id === "string" && typeof data.status === "string") {
        const { user_id, status } = data as { user_id: string; status: string };
        useChatStore.setState((s) => ({ presence: { ...s.presence, [user_id]: status } }));
      }
      break;
    case "USER_UPDATE":
      if (typeof data.id === "string") chat.cacheUser(data as unknown as UserRecord);
      break;
    case "VOICE_STATE_UPDATE":
      if (typeof data.user_id === "string") applyVoiceState(data as { user_id: string });
      break;
    default:
      break;
  }
}
