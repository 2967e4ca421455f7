import fs from "node:fs";
import path from "node:path";
import type { AuthService } from "./auth.js";
import type { Data } from "./data.js";
import type { DB } from "./db.js";
import { hashPassword, randomToken } from "./security.js";

/** Fixed ids of the seeded data, so tests and developers can name them. */
export const SEED = {
  demo: { id: "1001", email: "demo@tovrin.test", username: "demo", display_name: "Демо", referral: "DEMOREF" },
  friend: { id: "1002", email: "friend@tovrin.test", username: "friend", display_name: "Друг", referral: "FRIENDREF" },
  host: { id: "1003", email: "host@tovrin.test", username: "community", display_name: "Сообщество Tovrin", referral: "HOSTREF" },
  guild: "2001",
  channels: { textCategory: "3001", general: "3002", games: "3003", voiceCategory: "3004", voice: "3005" },
  dm: "3100",
  thread: "3200",
  publicGuilds: ["2101", "2102", "2103", "2104", "2105"],
} as const;

const PUBLIC_GUILDS: { name: string; tags: string[]; description: string; members: number }[] = [
  { name: "КС Клан Альфа", tags: ["КС", "турниры"], description: "Миксы и турниры по Counter-Strike 2 каждый вечер", members: 3 },
  { name: "Пати на мид", tags: ["дота", "пати"], description: "Ищем тиммейтов в Dota 2, все ранги", members: 2 },
  { name: "Раст Выживание", tags: ["rust"], description: "Кланы, рейды и вайпы по пятницам", members: 1 },
  { name: "Майнкрафт Строители", tags: ["minecraft", "творчество"], description: "Строим вместе на нашем сервере", members: 1 },
  { name: "Valorant Ранкед", tags: ["valorant"], description: "Ранкед пати и разбор игр", members: 1 },
];

const MARKET: { title: string; kind: string; price: number; author: string; sales: number; description: string }[] = [
  { title: "Неоновая обводка", kind: "frame", price: 120, author: "Студия Вьюга", sales: 540, description: "Светящаяся рамка аватара" },
  { title: "Пиксельный набор", kind: "sticker_pack", price: 80, author: "pixel.folk", sales: 910, description: "12 пиксельных стикеров" },
  { title: "Золотой ник", kind: "name_color", price: 200, author: "Tovrin", sales: 330, description: "Золотой цвет ника" },
  { title: "Киберпанк фон", kind: "profile_banner", price: 150, author: "Студия Вьюга", sales: 75, description: "Фон профиля" },
  { title: "Значок ветерана", kind: "badge", price: 60, author: "Tovrin", sales: 1200, description: "Значок в профиле" },
  { title: "Северное сияние", kind: "frame", price: 180, author: "aurora", sales: 15, description: "Переливающаяся рамка" },
];

const STEAM_GAMES = [
  { appid: 730, name: "Counter-Strike 2", playtime: 5230 },
  { appid: 570, name: "Dota 2", playtime: 3100 },
  { appid: 252490, name: "Rust", playtime: 410 },
];

/** The demo password: the environment's, else one generated once and kept in the data folder. */
export function demoPassword(dataDir: string, fromEnv: string | null): string {
  if (fromEnv) return fromEnv;
  const file = path.join(dataDir, "demo-accounts.json");
  const accounts = {
    note: "Seeded accounts of the local stand-in service; sign in with e-mail or nickname.",
    password: randomToken(12),
    accounts: [SEED.demo, SEED.friend].map((a) => ({ email: a.email, username: a.username })),
  };
  try {
    // "wx": of two processes starting on one data folder, one writes and both read the same.
    fs.writeFileSync(file, JSON.stringify(accounts, null, 2) + "\n", { mode: 0o600, flag: "wx" });
    return accounts.password;
  } catch (e) {
    if ((e as NodeJS.ErrnoException).code !== "EEXIST") throw e;
  }
  for (let i = 0; i < 50; i++) {
    try {
      const saved = JSON.parse(fs.readFileSync(file, "utf8")) as { password?: unknown };
      if (typeof saved.password === "string" && saved.password) return saved.password;
    } catch {
      // being written by the other process
    }
    Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 20);
  }
  throw new Error(`${file} holds no password`);
}

export function isSeeded(db: DB): boolean {
  return !!db.prepare("SELECT 1 FROM meta WHERE key = 'seeded'").get();
}

export async function seed(db: DB, auth: AuthService, data: Data, password: string): Promise<void> {
  if (isSeeded(db)) return;
  // Hashed before the transaction: the transaction itself must stay synchronous.
  const hash = await hashPassword(password);
  const now = Date.now();
  db.transaction(() => {
    // Another process sharing the data folder may have seeded meanwhile.
    if (isSeeded(db)) return;
    for (const a of [SEED.demo, SEED.friend, SEED.host]) {
      auth.insertUser({
        id: a.id,
        email: a.email,
        username: a.username,
        display_name: a.display_name,
        password_hash: a === SEED.host ? null : hash,
        avatar_url: null,
        provider: null,
        referral_code: a.referral,
        steam_linked: a === SEED.demo ? 1 : 0,
        is_bot: 0,
        created_at: now,
      });
    }
    db.prepare(
      `INSERT INTO guilds (id, name, owner_id, discoverable, discovery_tags, discovery_description, created_at)
       VALUES (?, ?, ?, 1, ?, ?, ?)`,
    ).run(SEED.guild, "Tovrin Lounge", SEED.demo.id, JSON.stringify(["общение", "cs2"]), "Демо-сервер для разработки", now);
    data.addMember(SEED.guild, SEED.demo.id);
    data.addMember(SEED.guild, SEED.friend.id);
    const ch = SEED.channels;
    data.addChannel(SEED.guild, "category", "Текстовые каналы", null, 0, ch.textCategory);
    data.addChannel(SEED.guild, "text", "общий", ch.textCategory, 1, ch.general);
    data.addChannel(SEED.guild, "text", "игры", ch.textCategory, 2, ch.games);
    data.addChannel(SEED.guild, "category", "Голосовые каналы", null, 3, ch.voiceCategory);
    data.addChannel(SEED.guild, "voice", "Голосовой", ch.voiceCategory, 4, ch.voice);
    const msg = db.prepare(
      "INSERT INTO messages (id, channel_id, author_id, content, created_at) VALUES (?, ?, ?, ?, ?)",
    );
    msg.run("5001", ch.general, SEED.friend.id, "Всем привет! Это демо-сервер.", now - 60_000);
    msg.run("5002", ch.general, SEED.demo.id, "Привет! Кто сегодня в пати?", now - 30_000);

    data.addChannel(null, "dm", "", null, 0, SEED.dm);
    db.prepare("INSERT INTO dm_members (channel_id, user_id) VALUES (?, ?), (?, ?)").run(
      SEED.dm, SEED.demo.id, SEED.dm, SEED.friend.id,
    );
    msg.run("5101", SEED.dm, SEED.friend.id, "Заходи вечером в голосовой", now - 20_000);

    PUBLIC_GUILDS.forEach((g, i) => {
      const id = SEED.publicGuilds[i];
      db.prepare(
        `INSERT INTO guilds (id, name, owner_id, discoverable, discovery_tags, discovery_description, created_at)
         VALUES (?, ?, ?, 1, ?, ?, ?)`,
      ).run(id, g.name, SEED.host.id, JSON.stringify(g.tags), g.description, now);
      data.addMember(id, SEED.host.id);
      if (g.members > 1) data.addMember(id, SEED.friend.id);
      data.addChannel(id, "text", "общий", null, 0, `${id}1`);
      data.addChannel(id, "voice", "Голосовой", null, 1, `${id}2`);
    });

    MARKET.forEach((m, i) => {
      db.prepare(
        `INSERT INTO market_items (id, title, kind, price_tokens, preview_url, author, description, sales, created_at)
         VALUES (?, ?, ?, ?, NULL, ?, ?, ?, ?)`,
      ).run(`m${i + 1}`, m.title, m.kind, m.price, m.author, m.description, m.sales, now - i * 86_400_000);
    });
    for (const g of STEAM_GAMES) {
      db.prepare("INSERT INTO steam_games (user_id, appid, name, playtime_minutes) VALUES (?, ?, ?, ?)").run(
        SEED.demo.id, g.appid, g.name, g.playtime,
      );
    }
    const friend = db.prepare("INSERT INTO friends (user_id, friend_id, status, created_at) VALUES (?, ?, 'accepted', ?)");
    friend.run(SEED.demo.id, SEED.friend.id, now);
    friend.run(SEED.friend.id, SEED.demo.id, now);
    const qr = db.prepare("INSERT INTO quick_replies (id, user_id, text) VALUES (?, ?, ?)");
    qr.run("q1", SEED.demo.id, "Сейчас буду!");
    qr.run("q2", SEED.demo.id, "Го в голосовой?");
    db.prepare("INSERT INTO pins (channel_id, message_id, pinned_by, pinned_at) VALUES (?, ?, ?, ?)").run(
      ch.general, "5001", SEED.demo.id, now - 50_000,
    );
    db.prepare("INSERT INTO threads (id, channel_id, name, creator_id, created_at) VALUES (?, ?, ?, ?, ?)").run(
      SEED.thread, ch.general, "Сбор на турнир", SEED.friend.id, now - 40_000,
    );
    const activity = db.prepare(
      "INSERT INTO activities (user_id, game, started_at, status_emoji, status_text) VALUES (?, ?, ?, ?, ?)",
    );
    activity.run(SEED.friend.id, "Counter-Strike 2", now - 25 * 60_000, null, null);
    activity.run(SEED.demo.id, null, null, "🎧", "Готов к пати");
    // The community account has asked the demo user to be friends.
    db.prepare("INSERT INTO friends (user_id, friend_id, status, created_at) VALUES (?, ?, 'pending', ?)").run(
      SEED.host.id, SEED.demo.id, now,
    );
    db.prepare("INSERT INTO meta (key, value) VALUES ('seeded', ?)").run(String(now));
  }).immediate();
}
