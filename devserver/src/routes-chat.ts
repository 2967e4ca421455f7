import { randomBytes } from "node:crypto";
import { clampInt } from "./routes-account.js";
import type { Services } from "./server.js";
import { publicUser } from "./data.js";
import { asObject, HttpError, json, noContent, optString, reqString, type Ctx, type Router } from "./http.js";

const INVITE_ABC = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
const REFERRAL_RE = /^[A-Z0-9]{4,16}$/;
const MARKET_SORTS = new Set(["popular", "new", "price_asc", "price_desc"]);

function inviteCode(): string {
  let s = "";
  for (const b of randomBytes(8)) s += INVITE_ABC[b % INVITE_ABC.length];
  return s;
}

interface InviteRow {
  code: string;
  guild_id: string;
  creator_id: string;
  created_at: number;
  expires_at: number | null;
  max_uses: number | null;
  uses: number;
}

export function chatRoutes(r: Router, s: Services): void {
  const bearer = (ctx: Ctx) => s.auth.require(ctx.req.headers.authorization);

  const memberGuild = (guildId: string, userId: string) => {
    const g = s.data.guildRow(guildId);
    if (!g) throw new HttpError(404, "Сервер не найден");
    if (!s.data.isMember(guildId, userId)) throw new HttpError(403, "Вы не участник этого сервера");
    return g;
  };

  const guildWithChannels = (guildId: string, viewerId: string) => ({
    ...s.data.guild(s.data.guildRow(guildId)!, viewerId),
    channels: s.data.channelsOf(guildId),
  });

  /** Membership changes reach the joiner (GUILD_CREATE) and the others (GUILD_MEMBER_ADD). */
  const joined = (guildId: string, userId: string) => {
    const user = s.data.user(userId)!;
    s.gateway.dispatch([userId], "GUILD_CREATE", guildWithChannels(guildId, userId));
    s.gateway.dispatch(
      s.data.memberIds(guildId).filter((id) => id !== userId),
      "GUILD_MEMBER_ADD",
      { guild_id: guildId, user: publicUser(user) },
    );
  };

  r.get("/api/v1/guilds", (ctx) => json(s.data.guildsOf(bearer(ctx).user.id)));

  r.post("/api/v1/guilds", async (ctx) => {
    const { user } = bearer(ctx);
    const name = reqString(asObject(await ctx.json()), "name", 100).trim();
    if (!name) throw new HttpError(422, "Укажите название сервера");
    const g = s.data.createGuild(user.id, name);
    s.gateway.dispatch([user.id], "GUILD_CREATE", guildWithChannels(g.id, user.id));
    return json(guildWithChannels(g.id, user.id), 201);
  });

  r.get("/api/v1/guilds/discover", (ctx) => {
    const { user } = bearer(ctx);
    const limit = clampInt(ctx.query.get("limit"), 30, 1, 100);
    return json(s.data.discover(ctx.query.get("q") ?? "", limit, user.id));
  });

  r.get("/api/v1/guilds/:id", (ctx) => {
    const { user } = bearer(ctx);
    memberGuild(ctx.params.id, user.id);
    return json(guildWithChannels(ctx.params.id, user.id));
  });

  r.get("/api/v1/guilds/:id/channels", (ctx) => {
    const { user } = bearer(ctx);
    memberGuild(ctx.params.id, user.id);
    return json(s.data.channelsOf(ctx.params.id));
  });

  r.get("/api/v1/guilds/:id/members", (ctx) => {
    const { user } = bearer(ctx);
    memberGuild(ctx.params.id, user.id);
    const rows = s.db
      .prepare("SELECT user_id, joined_at FROM guild_members WHERE guild_id = ? ORDER BY joined_at")
      .all(ctx.params.id) as { user_id: string; joined_at: number }[];
    return json(
      rows.map((m) => ({ user: publicUser(s.data.user(m.user_id)!), joined_at: new Date(m.joined_at).toISOString() })),
    );
  });

  r.post("/api/v1/guilds/:id/join-public", (ctx) => {
    const { user } = bearer(ctx);
    const g = s.data.guildRow(ctx.params.id);
    if (!g || !g.discoverable) throw new HttpError(404, "Сервер не найден");
    if (s.data.addMember(g.id, user.id)) joined(g.id, user.id);
    return json(guildWithChannels(g.id, user.id));
  });

  r.post("/api/v1/guilds/:id/leave", (ctx) => {
    const { user } = bearer(ctx);
    const g = memberGuild(ctx.params.id, user.id);
    if (g.owner_id === user.id) throw new HttpError(400, "Владелец не может покинуть свой сервер");
    s.data.removeMember(g.id, user.id);
    s.gateway.dispatch([user.id], "GUILD_DELETE", { id: g.id });
    s.gateway.dispatch(s.data.memberIds(g.id), "GUILD_MEMBER_REMOVE", { guild_id: g.id, user_id: user.id });
    return noContent();
  });

  const invite = (row: InviteRow) => ({
    code: row.code,
    url: `${s.baseUrl()}/invite/${row.code}`,
    guild_id: row.guild_id,
    expires_at: row.expires_at === null ? null : new Date(row.expires_at).toISOString(),
    max_uses: row.max_uses,
    uses: row.uses,
  });

  // {expires_in_seconds: number or null (never), max_uses: number or null (no limit)}
  r.post("/api/v1/guilds/:id/invites", async (ctx) => {
    const { user } = bearer(ctx);
    memberGuild(ctx.params.id, user.id);
    const body = asObject(await ctx.json());
    const exp = body.expires_in_seconds ?? null;
    const max = body.max_uses ?? null;
    if (exp !== null && !(typeof exp === "number" && Number.isFinite(exp) && exp >= 0)) {
      throw new HttpError(422, 'Field "expires_in_seconds" must be a number or null');
    }
    if (max !== null && !(typeof max === "number" && Number.isInteger(max) && max >= 0)) {
      throw new HttpError(422, 'Field "max_uses" must be an integer or null');
    }
    const now = Date.now();
    const row: InviteRow = {
      code: inviteCode(),
      guild_id: ctx.params.id,
      creator_id: user.id,
      created_at: now,
      expires_at: exp ? now + exp * 1000 : null,
      max_uses: max || null,
      uses: 0,
    };
    s.db
      .prepare(
        `INSERT INTO invites (code, guild_id, creator_id, created_at, expires_at, max_uses, uses)
         VALUES (@code, @guild_id, @creator_id, @created_at, @expires_at, @max_uses, @uses)`,
      )
      .run(row);
    return json(invite(row));
  });

  const liveInvite = (code: string): InviteRow => {
    const row = s.db.prepare("SELECT * FROM invites WHERE code = ?").get(code.trim().toUpperCase()) as InviteRow | undefined;
    if (!row || (row.expires_at !== null && row.expires_at <= Date.now()) || (row.max_uses !== null && row.uses >= row.max_uses)) {
      throw new HttpError(404, "Приглашение не найдено или устарело");
    }
    return row;
  };

  r.get("/api/v1/invites/:code", (ctx) => {
    const who = s.auth.bearer(ctx.req.headers.authorization);
    const row = liveInvite(ctx.params.code);
    const g = s.data.guild(s.data.guildRow(row.guild_id)!, who?.user.id ?? null);
    return json({
      ...invite(row),
      guild: { id: g.id, name: g.name, icon_url: g.icon_url, member_count: g.member_count, joined: g.joined },
    });
  });

  const accept = (ctx: Ctx) => {
    const { user } = bearer(ctx);
    const result = s.db.transaction(() => {
      const row = liveInvite(ctx.params.code);
      const added = s.data.addMember(row.guild_id, user.id);
      if (added) s.db.prepare("UPDATE invites SET uses = uses + 1 WHERE code = ?").run(row.code);
      return { guildId: row.guild_id, added };
    }).immediate();
    if (result.added) joined(result.guildId, user.id);
    return json({ guild: guildWithChannels(result.guildId, user.id), already_member: !result.added });
  };
  r.post("/api/v1/invites/:code/accept", accept);
  r.post("/api/v1/invites/:code", accept);

  r.get("/api/v1/channels/:id", (ctx) => {
    const { user } = bearer(ctx);
    const { channel } = s.data.access(user.id, ctx.params.id);
    return json(channel.guild_id ? s.data.channel(channel) : s.data.dm(channel, user.id));
  });

  r.get("/api/v1/channels/:id/messages", (ctx) => {
    const { user } = bearer(ctx);
    const { channel } = s.data.access(user.id, ctx.params.id);
    const limit = clampInt(ctx.query.get("limit"), 50, 1, 100);
    return json(s.data.messages(channel, limit, ctx.query.get("before") ?? undefined, ctx.query.get("after") ?? undefined));
  });

  r.post("/api/v1/channels/:id/messages", async (ctx) => {
    const { user } = bearer(ctx);
    const body = asObject(await ctx.json());
    const { channel, audience } = s.data.access(user.id, ctx.params.id);
    const msg = s.data.createMessage(
      user.id,
      channel,
      reqString(body, "content", 100_000),
      optString(body, "reply_to_id", 64) ?? null,
      optString(body, "nonce", 64) ?? null,
    );
    s.gateway.dispatch(audience, "MESSAGE_CREATE", msg);
    return json(msg);
  });

  r.patch("/api/v1/channels/:id/messages/:mid", async (ctx) => {
    const { user } = bearer(ctx);
    const body = asObject(await ctx.json());
    const { channel, audience } = s.data.access(user.id, ctx.params.id);
    const row = s.data.messageRow(channel.id, ctx.params.mid);
    if (!row) throw new HttpError(404, "Сообщение не найдено");
    if (row.author_id !== user.id) throw new HttpError(403, "Можно изменять только свои сообщения");
    const msg = s.data.editMessage(channel, row.id, reqString(body, "content", 100_000));
    s.gateway.dispatch(audience, "MESSAGE_UPDATE", msg);
    return json(msg);
  });

  r.delete("/api/v1/channels/:id/messages/:mid", (ctx) => {
    const { user } = bearer(ctx);
    const { channel, audience } = s.data.access(user.id, ctx.params.id);
    const row = s.data.messageRow(channel.id, ctx.params.mid);
    if (!row) throw new HttpError(404, "Сообщение не найдено");
    const owner = channel.guild_id ? s.data.guildRow(channel.guild_id)?.owner_id : null;
    if (row.author_id !== user.id && owner !== user.id) throw new HttpError(403, "Нет прав удалить это сообщение");
    s.data.deleteMessage(row.id);
    s.gateway.dispatch(audience, "MESSAGE_DELETE", { id: row.id, channel_id: channel.id, guild_id: channel.guild_id });
    return noContent();
  });

  r.get("/api/v1/channels/:id/pins", (ctx) => {
    const { user } = bearer(ctx);
    const { channel } = s.data.access(user.id, ctx.params.id);
    const rows = s.db
      .prepare("SELECT message_id, pinned_by, pinned_at FROM pins WHERE channel_id = ? ORDER BY pinned_at DESC")
      .all(channel.id) as { message_id: string; pinned_by: string; pinned_at: number }[];
    return json(
      rows.flatMap((p) => {
        const row = s.data.messageRow(channel.id, p.message_id);
        if (!row) return [];
        return [{ message_id: p.message_id, pinned_by: p.pinned_by, pinned_at: new Date(p.pinned_at).toISOString(), message: s.data.message(row, channel) }];
      }),
    );
  });

  r.get("/api/v1/channels/:id/threads", (ctx) => {
    const { user } = bearer(ctx);
    const { channel } = s.data.access(user.id, ctx.params.id);
    const rows = s.db
      .prepare("SELECT id, channel_id, name, creator_id, created_at FROM threads WHERE channel_id = ? ORDER BY created_at DESC")
      .all(channel.id) as { id: string; channel_id: string; name: string; creator_id: string; created_at: number }[];
    return json(rows.map((t) => ({ ...t, created_at: new Date(t.created_at).toISOString() })));
  });

  r.post("/api/v1/channels/:id/typing", (ctx) => {
    const { user } = bearer(ctx);
    const { channel, audience } = s.data.access(user.id, ctx.params.id);
    s.gateway.dispatch(
      audience.filter((id) => id !== user.id),
      "TYPING_START",
      { channel_id: channel.id, guild_id: channel.guild_id, user_id: user.id, timestamp: Date.now() },
    );
    return noContent();
  });

  r.get("/api/v1/dms/channels", (ctx) => json(s.data.dmsOf(bearer(ctx).user.id)));

  // The other user comes in the query ("other_user_id"), or in the body under the same key.
  r.post("/api/v1/dms/channels", async (ctx) => {
    const { user } = bearer(ctx);
    const body = asObject(await ctx.json());
    const otherId = ctx.query.get("other_user_id") ?? (typeof body.other_user_id === "string" ? body.other_user_id : "");
    if (!otherId) throw new HttpError(422, 'Give "other_user_id"');
    if (otherId === user.id) throw new HttpError(400, "Нельзя открыть личные сообщения с самим собой");
    if (!s.data.user(otherId)) throw new HttpError(404, "Пользователь не найден");
    const { channel, created } = s.data.openDm(user.id, otherId);
    if (created) {
      s.gateway.dispatch([user.id], "DM_CREATE", s.data.dm(channel, user.id));
      s.gateway.dispatch([otherId], "DM_CREATE", s.data.dm(channel, otherId));
    }
    return json(s.data.dm(channel, user.id));
  });

  r.post("/api/v1/referral/claim", async (ctx) => {
    const { user } = bearer(ctx);
    const body = asObject(await ctx.json());
    const code = reqString(body, "code", 32).trim().toUpperCase();
    const device = optString(body, "device_id", 128) ?? null;
    if (!REFERRAL_RE.test(code)) throw new HttpError(422, "Некорректный код приглашения");
    const inviter = s.db.prepare("SELECT * FROM users WHERE referral_code = ?").get(code) as
      | { id: string; display_name: string }
      | undefined;
    if (!inviter) throw new HttpError(404, "Код приглашения не найден");
    if (inviter.id === user.id) throw new HttpError(400, "Нельзя активировать свой собственный код");
    if (s.db.prepare("SELECT 1 FROM referral_claims WHERE claimer_id = ?").get(user.id)) {
      throw new HttpError(409, "Вы уже активировали код приглашения");
    }
    if (device && s.db.prepare("SELECT 1 FROM referral_claims WHERE device_id = ?").get(device)) {
      throw new HttpError(409, "На этом устройстве код приглашения уже активирован");
    }
    s.db
      .prepare("INSERT INTO referral_claims (inviter_id, claimer_id, device_id, created_at) VALUES (?, ?, ?, ?)")
      .run(inviter.id, user.id, device, Date.now());
    return json({ ok: true, inviter: inviter.display_name, inviter_id: inviter.id, bonus_tokens: 50 });
  });

  r.get("/api/v1/referral/me", (ctx) => {
    const { user } = bearer(ctx);
    const n = (s.db.prepare("SELECT COUNT(*) n FROM referral_claims WHERE inviter_id = ?").get(user.id) as { n: number }).n;
    return json({ code: user.referral_code, invited: n });
  });

  r.get("/api/v1/pro-market/items", (ctx) => {
    s.auth.bearer(ctx.req.headers.authorization);
    const kind = (ctx.query.get("kind") ?? "").trim();
    const sort = (ctx.query.get("sort") ?? "").trim() || "popular";
    const q = (ctx.query.get("q") ?? "").trim().toLowerCase();
    if (!MARKET_SORTS.has(sort)) throw new HttpError(422, `Unknown sort "${sort.slice(0, 32)}"`);
    const limit = clampInt(ctx.query.get("limit"), 50, 1, 100);
    let items = s.db.prepare("SELECT * FROM market_items").all() as {
      id: string;
      title: string;
      kind: string;
      price_tokens: number;
      preview_url: string | null;
      author: string;
      description: string;
      sales: number;
      created_at: number;
    }[];
    items = items.filter(
      (i) =>
        (!kind || kind === "all" || i.kind === kind) &&
        (!q || i.title.toLowerCase().includes(q) || i.author.toLowerCase().includes(q)),
    );
    const order: Record<string, (a: (typeof items)[0], b: (typeof items)[0]) => number> = {
      popular: (a, b) => b.sales - a.sales,
      new: (a, b) => b.created_at - a.created_at,
      price_asc: (a, b) => a.price_tokens - b.price_tokens,
      price_desc: (a, b) => b.price_tokens - a.price_tokens,
    };
    items.sort((a, b) => order[sort](a, b) || a.id.localeCompare(b.id));
    return json({
      items: items.slice(0, limit).map((i) => ({ ...i, created_at: new Date(i.created_at).toISOString() })),
      total: items.length,
    });
  });

  r.get("/api/v1/link/steam/games", (ctx) => {
    const { user } = bearer(ctx);
    const games = s.db
      .prepare("SELECT appid, name, playtime_minutes FROM steam_games WHERE user_id = ? ORDER BY playtime_minutes DESC")
      .all(user.id);
    return json({ linked: !!user.steam_linked, games });
  });
}
