// The main chat store: guilds and their channels, DMs, the selection, the known users and
// their presence, the per-conversation counters, the gateway's state and the chat panels'
// open flags. Loads go through the REST client; the gateway's events land here through
// chatEvents.ts.
import { create } from "zustand";
import { api } from "@shell/session/api";
import { withoutKey } from "@shell/platform/records";
import type { UserRecord } from "@shell/session/session";

/**
 * What opening a conversation asks of the message log (engine/messages.ts binds it when it
 * loads): the store knows the log only through this, so the two never import each other.
 */
export interface HistoryPort {
  loadHistory(id: string): Promise<void>;
  loadPinsOf(id: string): Promise<void>;
  markRead(id: string): void;
}
let history: HistoryPort = {
  loadHistory: async () => {},
  loadPinsOf: async () => {},
  markRead: () => {},
};
export function bindHistory(port: HistoryPort): void {
  history = port;
}

export type ChatViewKind = "guild" | "dms";
export type GatewayStatusText = "online" | "connecting" | "reconnecting" | "offline";

export interface ChannelRecord {
  id: string;
  name: string;
  /** "text", "voice", "category", "announcement", "forum"; absent counts as text. */
  type?: string | null;
  guild_id?: string | null;
  parent_id?: string | null;
  position?: number;
  topic?: string | null;
}

export interface GuildRecord {
  id: string;
  name: string;
  icon_url?: string | null;
  member_count?: number;
  owner_id?: string;
  discoverable?: boolean;
  discovery_tags?: string[];
  discovery_description?: string | null;
  joined?: boolean;
  [field: string]: unknown;
}

export interface ReadyGuild {
  id: string;
  name: string;
  channels: ChannelRecord[];
}

export interface DmRecord {
  id: string;
  member_ids: string[];
  name?: string | null;
  type?: string;
  last_message_preview?: string | null;
  last_message_at?: string | null;
  recipient?: UserRecord | null;
}

export interface ThreadRecord {
  id: string;
  name?: string;
  channel_id?: string;
}

/** The assistant's own user record; it is always known. */
export const TOVRIN_BOT_USER: UserRecord = {
  id: "tovrin",
  username: "tovrin",
  display_name: "Tovrin",
  avatar_url: null,
  is_bot: true,
};

export interface ChatData {
  view: ChatViewKind;
  guilds: GuildRecord[];
  readyGuilds: Record<string, ReadyGuild>;
  selectedGuildId: string | null;
  channels: ChannelRecord[];
  selectedChannelId: string | null;
  dms: DmRecord[];
  selectedDmId: string | null;
  users: Record<string, UserRecord>;
  presence: Record<string, string>;
  friendsOpen: boolean;
  membersOpen: boolean;
  showPins: boolean;
  showSettings: boolean;
  showSearch: boolean;
  showInviteModal: boolean;
  showJoinModal: boolean;
  showServerSettings: boolean;
  /** The server settings' tab asked for when they were opened. */
  serverSettingsTab: string | null;
  thread: ThreadRecord | null;
  profileUserId: string | null;
  unreadByChannel: Record<string, number>;
  mentionsByChannel: Record<string, number>;
  gatewayStatus: GatewayStatusText;
  latencyMs: number | null;
}

export interface ChatActions {
  setView(view: ChatViewKind): Promise<void>;
  selectGuild(id: string): Promise<void>;
  selectChannel(id: string): Promise<void>;
  selectDm(id: string): Promise<void>;
  openDm(userId: string): Promise<void>;
  loadDms(): Promise<void>;
  refreshGuilds(): Promise<void>;
  setFriendsOpen(open: boolean): void;
  setMembersOpen(open: boolean): void;
  setShowSettings(open: boolean): void;
  setShowSearch(open: boolean): void;
  setShowPins(open: boolean): void;
  loadPins(): Promise<void>;
  setShowInviteModal(open: boolean): void;
  setShowJoinModal(open: boolean): void;
  setShowServerSettings(open: boolean, tab?: string | null): void;
  setThread(thread: ThreadRecord | null): void;
  setProfileUserId(id: string | null): void;
  ensureUser(id: string): Promise<void>;
  cacheUser(user: UserRecord): void;
}

export type ChatState = ChatData & ChatActions;

export function initialChatData(): ChatData {
  return {
    view: "guild",
    guilds: [],
    readyGuilds: {},
    selectedGuildId: null,
    channels: [],
    selectedChannelId: null,
    dms: [],
    selectedDmId: null,
    users: { [TOVRIN_BOT_USER.id]: TOVRIN_BOT_USER },
    presence: {},
    friendsOpen: false,
    membersOpen: true,
    showPins: false,
    showSettings: false,
    showSearch: false,
    showInviteModal: false,
    showJoinModal: false,
    showServerSettings: false,
    serverSettingsTab: null,
    thread: null,
    profileUserId: null,
    unreadByChannel: {},
    mentionsByChannel: {},
    gatewayStatus: "offline",
    latencyMs: null,
  };
}

/** Channels where messages are written: everything but categories and voice rooms. */
export function isTextLike(c: ChannelRecord): boolean {
  return c.type !== "category" && c.type !== "voice";
}

function sortChannels(list: ChannelRecord[]): ChannelRecord[] {
  return [...list].sort((a, b) => (a.position ?? 0) - (b.position ?? 0));
}

// A later selection wins over an earlier one whose load is still running.
let guildLoad = 0;
const userLoads = new Map<string, Promise<void>>();

export const useChatStore = create<ChatState>()((set, get) => ({
  ...initialChatData(),

  setView: async (view) => {
    if (get().view !== view) set({ view });
  },

  selectGuild: async (id) => {
    const ticket = ++guildLoad;
    const known = get().readyGuilds[id];
    set({
      view: "guild",
      selectedGuildId: id,
      channels: known ? sortChannels(known.channels) : [],
    });
    let channels = known?.channels;
    if (!channels) {
      channels = await api.get<ChannelRecord[]>(
        `/api/v1/guilds/${encodeURIComponent(id)}/channels`,
      );
      if (ticket !== guildLoad) return;
      const guild = get().guilds.find((g) => g.id === id);
      set((s) => ({
        channels: sortChannels(channels ?? []),
        readyGuilds: {
          ...s.readyGuilds,
          [id]: { id, name: guild?.name ?? "", channels: channels ?? [] },
        },
      }));
    }
    const sorted = sortChannels(channels);
    const current = get().selectedChannelId;
    if (current && sorted.some((c) => c.id === current)) return;
    const first = sorted.find(isTextLike);
    if (first) await get().selectChannel(first.id);
    else set({ selectedChannelId: null });
  },

  selectChannel: async (id) => {
    set((s) => ({
      selectedChannelId: id,
      unreadByChannel: withoutKey(s.unreadByChannel, id),
      mentionsByChannel: withoutKey(s.mentionsByChannel, id),
    }));
    history.markRead(id);
    await history.loadHistory(id);
  },

  selectDm: async (id) => {
    set((s) => ({
      view: "dms",
      selectedDmId: id,
      unreadByChannel: withoutKey(s.unreadByChannel, id),
      mentionsByChannel: withoutKey(s.mentionsByChannel, id),
    }));
    history.markRead(id);
    await history.loadHistory(id);
  },

  openDm: async (userId) => {
    const dm = await api.post<DmRecord>(
      `/api/v1/dms/channels?other_user_id=${encodeURIComponent(userId)}`,
      {},
    );
    upsertDm(dm);
    set({ view: "dms" });
    await get().selectDm(dm.id);
  },

  loadDms: async () => {
    const dms = await api.get<DmRecord[]>("/api/v1/dms/channels");
    for (const dm of dms) if (dm.recipient?.id) get().cacheUser(dm.recipient);
    set({ dms });
  },

  refreshGuilds: async () => {
    const guilds = await api.get<GuildRecord[]>("/api/v1/guilds");
    set({ guilds: guilds.filter((g) => g.joined !== false) });
  },

  setFriendsOpen: (open) => set({ friendsOpen: open }),
  setMembersOpen: (open) => set({ membersOpen: open }),
  setShowSettings: (open) => set({ showSettings: open }),
  setShowSearch: (open) => set({ showSearch: open }),
  setShowPins: (open) => set({ showPins: open }),
  loadPins: async () => {
    const id = get().view === "dms" ? get().selectedDmId : get().selectedChannelId;
    if (id) await history.loadPinsOf(id);
  },
  setShowInviteModal: (open) => set({ showInviteModal: open }),
  setShowJoinModal: (open) => set({ showJoinModal: open }),
  setShowServerSettings: (open, tab = null) =>
    set({ showServerSettings: open, serverSettingsTab: open ? tab : null }),
  setThread: (thread) => set({ thread }),
  setProfileUserId: (id) => set({ profileUserId: id }),

  ensureUser: (id) => {
    if (!id || get().users[id]) return Promise.resolve();
    let load = userLoads.get(id);
    if (!load) {
      load = api
        .get<UserRecord>(`/api/v1/users/${encodeURIComponent(id)}`)
        .then((u) => get().cacheUser(u))
        .finally(() => userLoads.delete(id));
      userLoads.set(id, load);
    }
    return load;
  },

  cacheUser: (user) => {
    if (!user?.id) return;
    set((s) => ({ users: { ...s.users, [user.id]: { ...s.users[user.id], ...user } } }));
  },
}));

/** Adds a DM or replaces the one with its id, keeping the list newest first. */
export function upsertDm(dm: DmRecord): void {
  if (dm.recipient?.id) useChatStore.getState().cacheUser(dm.recipient);
  useChatStore.setState((s) => ({ dms: [dm, ...s.dms.filter((d) => d.id !== dm.id)] }));
}

/** Sign-out: nothing of the last user's chat stays. */
export function resetChatState(): void {
  guildLoad++;
  useChatStore.setState(initialChatData());
}

/** The guild a conversation belongs to: a channel's guild, the id itself for a DM, or null. */
export function guildOfConversation(id: string): string | null {
  const s = useChatStore.getState();
  if (s.dms.some((d) => d.id === id)) return id;
  for (const g of Object.values(s.readyGuilds)) {
    if (g.channels.some((c) => c.id === id)) return g.id;
  }
  if (s.selectedGuildId && s.channels.some((c) => c.id === id)) return s.selectedGuildId;
  return null;
}

/** The channel record of an id in any known guild. */
export function findChannel(id: string): ChannelRecord | undefined {
  const s = useChatStore.getState();
  const here = s.channels.find((c) => c.id === id);
  if (here) return here;
  for (const g of Object.values(s.readyGuilds)) {
    const c = g.channels.find((ch) => ch.id === id);
    if (c) return c;
  }
  return undefined;
}

export function displayNameOf(user: UserRecord | undefined | null): string {
  return user?.display_name || user?.username || "";
}
