import type { UserRow } from "./auth.js";
import type { DB } from "./db.js";
import { newId } from "./db.js";
import { HttpError } from "./http.js";

export const MESSAGE_MAX = 8000;

const iso = (ms: number | null) => (ms === null ? null : new Date(ms).toISOString());

export interface PublicUser {
  id: string;
  username: string;
  display_name: string;
  avatar_url: string | null;
  is_bot: boolean;
}

export function publicUser(u: UserRow): PublicUser {
  return { id: u.id, username: u.username, display_name: u.display_name, avatar_url: u.avatar_url, is_bot: !!u.is_bot };
}

/** The own user record of GET /api/v1/users/me. */
export function selfUser(u: UserRow) {
  return {
    ...publicUser(u),
    email: u.email,
    provider: u.provider,
    referral_code: u.referral_code,
    steam_linked: !!u.steam_linked,
    created_at: iso(u.created_at),
  };
}

interface GuildRow {
  id: string;
  name: string;
  icon_url: string | null;
  owner_id: string;
  discoverable: number;
  discovery_tags: string;
  discovery_description: string;
  created_at: number;
}

export interface ChannelRow {
  id: string;
  guild_id: string | null;
  type: string;
  name: string;
  topic: string | null;
  parent_id: string | null;
  position: number;
  created_at: number;
}

interface MessageRow {
  id: string;
  channel_id: string;
  author_id: string;
  content: string;
  reply_to_id: string | null;
  nonce: string | null;
  created_at: number;
  edited_at: number | null;
}

export class Data {
  constructor(readonly db: DB) {}

  user(id: string): UserRow | undefined {
    return this.db.prepare("SELECT * FROM users WHERE id = ?").get(id) as UserRow | undefined;
  }

  /** A user named by id, nickname or e-mail (test control and DMs). */
  findUser(ref: string): UserRow | undefined {
    return this.db.prepare("SELECT * FROM users WHERE id = ? OR username = ? OR email = ?").get(ref, ref, ref) as
      | UserRow
      | undefined;
  }

  searchUsers(q: string, limit: number): PublicUser[] {
    const like = `%${q.replace(/[\\%_]/g, (c) => "\\" + c)}%`;
    const rows = this.db
      .prepare(
        "SELECT * FROM users WHERE (username LIKE ? ESCAPE '\\' OR display_name LIKE ? ESCAPE '\\') ORDER BY username LIMIT ?",
      )
      .all(like, like, limit) as UserRow[];
    return rows.map(publicUser);
  }

  guildRow(id: string): GuildRow | undefined {
    return this.db.prepare("SELECT * FROM guilds WHERE id = ?").get(id) as GuildRow | undefined;
  }

  isMember(guildId: string, userId: string): boolean {
    return !!this.db.prepare("SELECT 1 FROM guild_members WHERE guild_id = ? AND user_id = ?").get(guildId, userId);
  }

  memberIds(guildId: string): string[] {
    return (this.db.prepare("SELECT user_id FROM guild_members WHERE guild_id = ?").all(guildId) as { user_id: string }[]).map(
      (r) => r.user_id,
    );
  }

  guild(g: GuildRow, viewerId: string | null) {
    const count = (this.db.prepare("SELECT COUNT(*) n FROM guild_members WHERE guild_id = ?").get(g.id) as { n: number }).n;
    return {
      id: g.id,
      name: g.name,
      icon_url: g.icon_url,
      owner_id: g.owner_id,
      member_count: count,
      discoverable: !!g.discoverable,
      discovery_tags: JSON.parse(g.discovery_tags) as string[],
      discovery_description: g.discovery_description,
      joined: viewerId ? this.isMember(g.id, viewerId) : false,
      created_at: iso(g.created_at),
    };
  }

  guildsOf(userId: string) {
    const rows = this.db
      .prepare(
        "SELECT g.* FROM guilds g JOIN guild_members m ON m.guild_id = g.id WHERE m.user_id = ? ORDER BY m.joined_at, g.id",
      )
      .all(userId) as GuildRow[];
    return rows.map((g) => this.guild(g, userId));
  }

  discover(q: string, limit: number, viewerId: string) {
    const rows = this.db.prepare("SELECT * FROM guilds WHERE discoverable = 1").all() as GuildRow[];
    const needle = q.trim().toLowerCase();
    return rows
      .map((g) => this.guild(g, viewerId))
      .filter(
        (g) =>
          !needle ||
          [g.name, g.discovery_description, ...g.discovery_tags].some((t) => t.toLowerCase().includes(needle)),
      )
      .sort((a, b) => b.member_count - a.member_count || a.name.localeCompare(b.name))
      .slice(0, limit)
      .map((g) => ({
        id: g.id,
        name: g.name,
        icon_url: g.icon_url,
        member_count: g.member_count,
        discovery_tags: g.discovery_tags,
        discovery_description: g.discovery_description,
        joined: g.joined,
      }));
  }

  createGuild(ownerId: string, name: string) {
    const id = newId();
    const now = Date.now();
    this.db.transaction(() => {
      this.db.prepare("INSERT INTO guilds (id, name, owner_id, created_at) VALUES (?, ?, ?, ?)").run(id, name, ownerId, now);
      this.addMember(id, ownerId);
      const cat = this.addChannel(id, "category", "Текстовые каналы", null, 0);
      this.addChannel(id, "text", "общий", cat, 1);
      const vcat = this.addChannel(id, "category", "Голосовые каналы", null, 2);
      this.addChannel(id, "voice", "Голосовой", vcat, 3);
    })();
    return this.guild(this.guildRow(id)!, ownerId);
  }

  addMember(guildId: string, userId: string): boolean {
    const r = this.db
      .prepare("INSERT OR IGNORE INTO guild_members (guild_id, user_id, joined_at) VALUES (?, ?, ?)")
      .run(guildId, userId, Date.now());
    return r.changes > 0;
  }

  removeMember(guildId: string, userId: string): void {
    this.db.prepare("DELETE FROM guild_members WHERE guild_id = ? AND user_id = ?").run(guildId, userId);
  }

  addChannel(guildId: string | null, type: string, name: string, parentId: string | null, position: number, id = newId()) {
    this.db
      .prepare(
        "INSERT INTO channels (id, guild_id, type, name, parent_id, position, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
      )
      .run(id, guildId, type, name, parentId, position, Date.now());
    return id;
  }

  channel(c: ChannelRow) {
    return {
      id: c.id,
      guild_id: c.guild_id,
      type: c.type,
      name: c.name,
      topic: c.topic,
      parent_id: c.parent_id,
      position: c.position,
    };
  }

  channelsOf(guildId: string) {
    const rows = this.db
      .prepare("SELECT * FROM channels WHERE guild_id = ? ORDER BY position, id")
      .all(guildId) as ChannelRow[];
    return rows.map((c) => this.channel(c));
  }

  channelRow(id: string): ChannelRow | undefined {
    return this.db.prepare("SELECT * FROM channels WHERE id = ?").get(id) as ChannelRow | undefined;
  }

  dmMemberIds(channelId: string): string[] {
    return (this.db.prepare("SELECT user_id FROM dm_members WHERE channel_id = ? ORDER BY user_id").all(channelId) as {
      user_id: string;
    }[]).map((r) => r.user_id);
  }

  /** The channel and who may read it; 404 for an unknown channel, 403 for a stranger. */
  access(userId: string, channelId: string): { channel: ChannelRow; audience: string[] } {
    const channel = this.channelRow(channelId);
    if (!channel) throw new HttpError(404, "Канал не найден");
    const audience = channel.guild_id ? this.memberIds(channel.guild_id) : this.dmMemberIds(channel.id);
    if (!audience.includes(userId)) throw new HttpError(403, "Нет доступа к этому каналу");
    return { channel, audience };
  }

  dm(c: ChannelRow, viewerId: string) {
    const members = this.dmMemberIds(c.id);
    const other = members.find((m) => m !== viewerId) ?? viewerId;
    const otherUser = this.user(other);
    const last = this.db
      .prepare("SELECT content, created_at FROM messages WHERE channel_id = ? ORDER BY id DESC LIMIT 1")
      .get(c.id) as { content: string; created_at: number } | undefined;
    return {
      id: c.id,
      type: "dm",
      member_ids: members,
      name: otherUser?.display_name ?? c.name,
      recipient: otherUser ? publicUser(otherUser) : null,
      last_message_preview: last ? last.content.slice(0, 120) : null,
      last_message_at: last ? iso(last.created_at) : null,
    };
  }

  dmsOf(userId: string) {
    const rows = this.db
      .prepare("SELECT c.* FROM channels c JOIN dm_members d ON d.channel_id = c.id WHERE d.user_id = ? AND c.type = 'dm'")
      .all(userId) as ChannelRow[];
    return rows
      .map((c) => this.dm(c, userId))
      .sort((a, b) => (b.last_message_at ?? "").localeCompare(a.last_message_at ?? "") || a.id.localeCompare(b.id));
  }

  /** The one DM channel of two users, created on first use. */
  openDm(userId: string, otherId: string): { channel: ChannelRow; created: boolean } {
    return this.db.transaction(() => {
      const existing = this.db
        .prepare(
          `SELECT c.* FROM channels c
           JOIN dm_members a ON a.channel_id = c.id AND a.user_id = ?
           JOIN dm_members b ON b.channel_id = c.id AND b.user_id = ?
           WHERE c.type = 'dm'`,
        )
        .get(userId, otherId) as ChannelRow | undefined;
      if (existing) return { channel: existing, created: false };
      const id = this.addChannel(null, "dm", "", null, 0);
      const add = this.db.prepare("INSERT INTO dm_members (channel_id, user_id) VALUES (?, ?)");
      add.run(id, userId);
      add.run(id, otherId);
      return { channel: this.channelRow(id)!, created: true };
    }).immediate();
  }

  message(m: MessageRow, channel: ChannelRow) {
    const author = this.user(m.author_id);
    return {
      id: m.id,
      channel_id: m.channel_id,
      guild_id: channel.guild_id,
      author_id: m.author_id,
      author_name: author?.display_name ?? null,
      author: author ? publicUser(author) : null,
      content: m.content,
      reply_to_id: m.reply_to_id,
      nonce: m.nonce,
      created_at: iso(m.created_at),
      edited_at: iso(m.edited_at),
    };
  }

  messages(channel: ChannelRow, limit: number, before?: string, after?: string) {
    let rows: MessageRow[];
    if (after) {
      rows = this.db
        .prepare("SELECT * FROM messages WHERE channel_id = ? AND CAST(id AS INTEGER) > CAST(? AS INTEGER) ORDER BY CAST(id AS INTEGER) LIMIT ?")
        .all(channel.id, after, limit) as MessageRow[];
    } else {
      rows = (
        this.db
          .prepare(
            `SELECT * FROM messages WHERE channel_id = ? AND (? IS NULL OR CAST(id AS INTEGER) < CAST(? AS INTEGER))
             ORDER BY CAST(id AS INTEGER) DESC LIMIT ?`,
          )
          .all(channel.id, before ?? null, before ?? null, limit) as MessageRow[]
      ).reverse();
    }
    return rows.map((m) => this.message(m, channel));
  }

  messageRow(channelId: string, id: string): MessageRow | undefined {
    return this.db.prepare("SELECT * FROM messages WHERE channel_id = ? AND id = ?").get(channelId, id) as
      | MessageRow
      | undefined;
  }

  createMessage(authorId: string, channel: ChannelRow, content: string, replyTo: string | null, nonce: string | null) {
    if (!content.trim()) throw new HttpError(422, "Сообщение не может быть пустым");
    if (content.length > MESSAGE_MAX) throw new HttpError(422, `Сообщение длиннее ${MESSAGE_MAX} символов`);
    if (replyTo && !this.messageRow(channel.id, replyTo)) throw new HttpError(422, "Сообщение для ответа не найдено");
    const row: MessageRow = {
      id: newId(),
      channel_id: channel.id,
      author_id: authorId,
      content,
      reply_to_id: replyTo,
      nonce,
      created_at: Date.now(),
      edited_at: null,
    };
    this.db
      .prepare(
        `INSERT INTO messages (id, channel_id, author_id, content, reply_to_id, nonce, created_at, edited_at)
         VALUES (@id, @channel_id, @author_id, @content, @reply_to_id, @nonce, @created_at, @edited_at)`,
      )
      .run(row);
    return this.message(row, channel);
  }

  editMessage(channel: ChannelRow, id: string, content: string) {
    if (!content.trim()) throw new HttpError(422, "Сообщение не может быть пустым");
    if (content.length > MESSAGE_MAX) throw new HttpError(422, `Сообщение длиннее ${MESSAGE_MAX} символов`);
    this.db.prepare("UPDATE messages SET content = ?, edited_at = ? WHERE id = ?").run(content, Date.now(), id);
    return this.message(this.messageRow(channel.id, id)!, channel);
  }

  deleteMessage(id: string): void {
    this.db.prepare("DELETE FROM messages WHERE id = ?").run(id);
  }

  /** The guilds of READY: each with its channels, as the page keeps them in `readyGuilds`. */
  readyGuilds(userId: string) {
    return this.guildsOf(userId).map((g) => ({ ...g, channels: this.channelsOf(g.id) }));
  }

  /** Users who share a guild or a DM with this one: they see each other's presence. */
  contacts(userId: string): string[] {
    const rows = this.db
      .prepare(
        `SELECT DISTINCT m2.user_id id FROM guild_members m1 JOIN guild_members m2 ON m1.guild_id = m2.guild_id
           WHERE m1.user_id = ?
         UNION SELECT DISTINCT d2.user_id FROM dm_members d1 JOIN dm_members d2 ON d1.channel_id = d2.channel_id
           WHERE d1.user_id = ?`,
      )
      .all(userId, userId) as { id: string }[];
    return rows.map((r) => r.id).filter((id) => id !== userId);
  }
}
