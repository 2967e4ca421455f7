import { describe, expect, it } from "vitest";
import type { VoiceState } from "@engine/voicePresenceStore";
import { activityLabel } from "@social/activityStore";
import {
  friendActivityRows,
  gameMatchKeys,
  greetingForHour,
  liveVoiceEntries,
  recommendGuilds,
  unreadEntries,
  type GuildChannels,
} from "./homeLogic";

describe("greetingForHour", () => {
  it.each<[number, number, string]>([
    [0, 0, "Доброй ночи"],
    [4, 59, "Доброй ночи"],
    [5, 0, "Доброе утро"],
    [11, 59, "Доброе утро"],
    [12, 0, "Добрый день"],
    [17, 59, "Добрый день"],
    [18, 0, "Добрый вечер"],
    [23, 59, "Добрый вечер"],
  ])("%s:%s", (h, m, want) => {
    expect(greetingForHour(new Date(2026, 0, 1, h, m))).toBe(want);
  });
});

const voice = (
  user_id: string,
  channel_id: string | null,
  more: Partial<VoiceState> = {},
): VoiceState => ({
  user_id,
  channel_id,
  guild_id: "g1",
  muted: false,
  deafened: false,
  streaming: false,
  camera: false,
  ...more,
});

describe("liveVoiceEntries", () => {
  it("drops the own user, call rooms and states without a channel; friends, streams and cameras first", () => {
    const list = liveVoiceEntries(
      [
        voice("me", "v1"),
        voice("c", "call:d1"),
        voice("n", null),
        voice("b", "v1"),
        voice("a", "v1"),
        voice("s", "v1", { streaming: true }),
        voice("k", "v1", { camera: true }),
        voice("f", "v2"),
      ],
      new Set(["f", "c"]),
      "me",
    );
    expect(list.map((e) => [e.user_id, e.friend])).toEqual([
      ["f", true],
      ["s", false],
      ["k", false],
      ["a", false],
      ["b", false],
    ]);
  });

  it("with more than 12 people in voice, friends come first and the rest is cut", () => {
    const people = Array.from({ length: 15 }, (_, i) =>
      voice(`u${String(i).padStart(2, "0")}`, "v1"),
    );
    const list = liveVoiceEntries(people, new Set(["u14", "u13"]), null);
    expect(list).toHaveLength(12);
    expect(list.slice(0, 2).map((e) => e.user_id)).toEqual(["u13", "u14"]);
    expect(list.at(-1)?.user_id).toBe("u09");
  });
});

describe("gameMatchKeys", () => {
  it.each<[string, string[]]>([
    ["  Dota 2 ", ["dota 2", "dota", "дота", "dota2"]],
    [
      "Counter-Strike 2",
      ["counter-strike 2", "counter", "strike", "cs2", "cs", "кс", "кс2", "counter-strike", "csgo"],
    ],
    ["кс", ["кс", "counter-strike 2", "cs2", "cs", "кс2", "counter-strike", "csgo"]],
    ["Ёлочный Мир", ["ёлочный мир", "ёлочный", "мир"]],
    ["", []],
  ])("%s", (game, want) => {
    expect(gameMatchKeys(game).sort()).toEqual([...want].sort());
  });
});

describe("recommendGuilds", () => {
  const g = (id: string, name: string, more: object = {}) => ({
    id,
    name,
    member_count: 10,
    ...more,
  });

  it("a guild tagged КС matches Counter-Strike 2; a text with cs matches too; joined ones are skipped", () => {
    const list = recommendGuilds(
      [
        g("1", "Клан", { discovery_tags: ["КС"], member_count: 3 }),
        g("2", "Topics club", { member_count: 5 }),
        g("3", "Большой", { member_count: 5000 }),
        g("4", "Мой КС", { joined: true }),
        g("5", "Дотеры", { discovery_description: "Играем в Dota по вечерам", member_count: 1 }),
      ],
      ["Counter-Strike 2", "Dota 2"],
    );
    expect(list.map((r) => [r.guild.id, r.matched, r.score])).toEqual([
      ["2", "Counter-Strike 2", 1005],
      ["1", "Counter-Strike 2", 1003],
      ["5", "Dota 2", 1001],
      ["3", null, 999],
    ]);
  });

  it("without games by size, then by name; at most the limit", () => {
    const list = recommendGuilds(
      [g("a", "Бета"), g("b", "Альфа"), g("c", "Гамма", { member_count: 50 })],
      [],
      2,
    );
    expect(list.map((r) => r.guild.name)).toEqual(["Гамма", "Альфа"]);
  });
});

describe("unreadEntries", () => {
  const guilds: GuildChannels[] = [
    {
      id: "g1",
      name: "Клуб",
      channels: [
        { id: "c1", name: "общий" },
        { id: "c2", name: "игры" },
      ],
    },
    {
      id: "g2",
      name: "",
      channels: [
        { id: "c3", name: "тихий" },
        { id: "c4", name: "новости" },
      ],
    },
  ];

  it("mentions first, then unread; a muted guild keeps only its mentions; DMs and unknown ids are skipped", () => {
    const list = unreadEntries(
      { c2: 1, c3: 2, d1: 5 },
      { c1: 7, c2: 3, c3: 9, c4: 4, d1: 5, zz: 3 },
      guilds,
      ["d1"],
      (id) => id === "g2",
    );
    expect(list).toEqual([
      {
        channelId: "c3",
        channelName: "тихий",
        guildId: "g2",
        guildName: "Сервер",
        mentions: 2,
        unread: 0,
      },
      {
        channelId: "c2",
        channelName: "игры",
        guildId: "g1",
        guildName: "Клуб",
        mentions: 1,
        unread: 3,
      },
      {
        channelId: "c1",
        channelName: "общий",
        guildId: "g1",
        guildName: "Клуб",
        mentions: 0,
        unread: 7,
      },
    ]);
  });

  it("keeps at most the limit", () => {
    const many = Object.fromEntries(Array.from({ length: 12 }, (_, i) => [`x${i}`, i + 1]));
    const g: GuildChannels[] = [
      { id: "g", name: "G", channels: Object.keys(many).map((id) => ({ id, name: id })) },
    ];
    expect(unreadEntries({}, many, g, [], () => false)).toHaveLength(8);
  });
});

describe("friendActivityRows", () => {
  it("ranks a game over voice over a status over online, and drops the rest", () => {
    const rows = friendActivityRows(
      ["off", "on", "status", "voice", "game"],
      { on: "online", status: "offline", voice: "online", game: "idle", off: "offline" },
      new Set(["voice"]),
      { status: { status_emoji: "☕", status_text: "обед" }, game: { game: "Rust" } },
      (r) => activityLabel(r),
    );
    expect(rows.map((r) => [r.userId, r.label])).toEqual([
      ["game", "🎮 Играет в Rust"],
      ["voice", "🔊 В голосовом канале"],
      ["status", "☕ обед"],
      ["on", "В сети"],
    ]);
  });
});
