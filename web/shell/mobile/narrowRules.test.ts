import { describe, expect, it } from "vitest";
import type { DmRecord } from "@engine/chatStore";
import type { NotifyLevel } from "@shell/settings/settings";
import {
  activeNarrowTab,
  badgeText,
  channelDrawerOpensBySelf,
  dmRow,
  narrowCounters,
  narrowPage,
  narrowTitle,
  overflowItems,
  selectionClosesDrawers,
  showMembersButton,
  showOverflowButton,
  sortDmRows,
  type HeaderInput,
  type PageInput,
  type SelectionSnapshot,
  type TabInput,
} from "./narrowRules";

describe("narrowCounters", () => {
  const dms = [{ id: "d1" }, { id: "d2" }];
  const level =
    (muted: string[]) =>
    (id: string): NotifyLevel =>
      muted.includes(id) ? "none" : "all";

  it.each<{
    name: string;
    mentions: Record<string, number>;
    unread: Record<string, number>;
    muted: string[];
    want: object;
  }>([
    {
      name: "guild mentions leave DMs out; DMs count mentions and unread",
      mentions: { c1: 2, c2: 1, d1: 1 },
      unread: { c1: 9, d1: 3, d2: 4 },
      muted: [],
      want: { guildMentions: 3, dmCount: 8, requests: 2 },
    },
    {
      name: "a DM set to none counts only its mention",
      mentions: { d1: 1 },
      unread: { d1: 5 },
      muted: ["d1"],
      want: { guildMentions: 0, dmCount: 1, requests: 2 },
    },
    {
      name: "150 unread DM messages",
      mentions: {},
      unread: { d2: 150 },
      muted: [],
      want: { guildMentions: 0, dmCount: 150, requests: 2 },
    },
    {
      name: "nothing",
      mentions: {},
      unread: {},
      muted: [],
      want: { guildMentions: 0, dmCount: 0, requests: 2 },
    },
  ])("$name", ({ mentions, unread, muted, want }) => {
    expect(narrowCounters(mentions, unread, dms, level(muted), 2)).toEqual(want);
  });
});

describe("badgeText", () => {
  it.each([
    [0, null],
    [undefined, null],
    [-1, null],
    [1, "1"],
    [99, "99"],
    [100, "99+"],
    [150, "99+"],
  ])("%s → %s", (n, want) => {
    expect(badgeText(n)).toBe(want);
  });
});

describe("activeNarrowTab", () => {
  const base: TabInput = { moreOpen: false, hub: null, friendsOpen: false, view: "guild" };
  it.each<[string, Partial<TabInput>, string]>([
    ["the More sheet open wins", { moreOpen: true, hub: "home", friendsOpen: true }, "more"],
    ["hub lfg", { hub: "lfg" }, "more"],
    ["hub agents", { hub: "agents" }, "more"],
    ["hub home", { hub: "home", friendsOpen: true }, "home"],
    ["friends page", { friendsOpen: true, view: "dms" }, "friends"],
    ["DM view", { view: "dms" }, "dms"],
    ["guild view", {}, "chats"],
  ])("%s", (_, input, want) => {
    expect(activeNarrowTab({ ...base, ...input })).toBe(want);
  });
});

describe("header rules", () => {
  const base: HeaderInput = {
    hub: null,
    discover: false,
    friendsOpen: false,
    view: "guild",
    signedIn: true,
    selectedDmId: null,
    selectedChannelId: "c1",
  };
  it.each<[string, Partial<HeaderInput>, { title: string; members: boolean; overflow: boolean }]>([
    ["a guild channel", {}, { title: "# общий", members: true, overflow: true }],
    [
      "a guild without a channel",
      { selectedChannelId: null },
      { title: "# общий", members: true, overflow: false },
    ],
    ["signed out", { signedIn: false }, { title: "# общий", members: false, overflow: true }],
    ["hub page", { hub: "home" }, { title: "# общий", members: false, overflow: false }],
    [
      "friends page",
      { friendsOpen: true, view: "dms" },
      { title: "Друзья", members: false, overflow: false },
    ],
    [
      "friends page under discovery",
      { friendsOpen: true, discover: true },
      { title: "# общий", members: true, overflow: false },
    ],
    [
      "friends page under a hub page",
      { friendsOpen: true, hub: "lfg" },
      { title: "# общий", members: false, overflow: false },
    ],
    [
      "a DM",
      { view: "dms", selectedDmId: "d1" },
      { title: "# общий", members: false, overflow: true },
    ],
    [
      "DM view without a DM",
      { view: "dms", selectedChannelId: "c1" },
      { title: "# общий", members: false, overflow: false },
    ],
  ])("%s", (_, input, want) => {
    const h = { ...base, ...input };
    expect({
      title: narrowTitle(h, "# общий"),
      members: showMembersButton(h),
      overflow: showOverflowButton(h),
    }).toEqual(want);
  });

  it.each<[string, "guild" | "dms", string[] | undefined, string[]]>([
    ["guild channel", "guild", undefined, ["search", "threads", "pins"]],
    ["one-to-one DM", "dms", ["a", "b"], ["search", "pins", "safety"]],
    ["group DM", "dms", ["a", "b", "c"], ["search", "pins"]],
  ])("overflow menu of a %s", (_, view, members, want) => {
    expect(overflowItems(view, members && { member_ids: members })).toEqual(want);
  });
});

describe("narrowPage", () => {
  const base: PageInput = {
    hub: null,
    discover: false,
    callShown: false,
    friendsOpen: false,
    view: "guild",
    selectedDmId: null,
    threadOpen: false,
    channel: { type: "text" },
  };
  it.each<[Partial<PageInput>, string]>([
    [{ hub: "home", discover: true, callShown: true }, "home"],
    [{ hub: "lfg" }, "lfg"],
    [{ hub: "agents" }, "agents"],
    [{ discover: true, callShown: true }, "discover"],
    [{ callShown: true, friendsOpen: true }, "call"],
    [{ friendsOpen: true, view: "dms" }, "friends"],
    [{ view: "dms" }, "dm-list"],
    [{ view: "dms", selectedDmId: "d1", threadOpen: true }, "chat"],
    [{ threadOpen: true, channel: { type: "forum" } }, "thread"],
    [{ channel: { type: "forum" } }, "forum"],
    [{ channel: undefined }, "chat"],
    [{}, "chat"],
  ])("%j → %s", (input, want) => {
    expect(narrowPage({ ...base, ...input })).toBe(want);
  });
});

describe("drawer rules", () => {
  const base: SelectionSnapshot = {
    guildId: "g1",
    channelId: "c1",
    dmId: null,
    friendsOpen: false,
    view: "guild",
    channelInGuild: true,
  };
  it.each<[string, Partial<SelectionSnapshot>, boolean]>([
    ["another channel closes", { channelId: "c2" }, true],
    ["another DM closes", { dmId: "d1" }, true],
    ["the friends page closes", { friendsOpen: true }, true],
    ["another view closes", { view: "dms" }, true],
    [
      "another guild (with its channel) keeps the drawer open",
      { guildId: "g2", channelId: "c9" },
      false,
    ],
    ["nothing changed", {}, false],
  ])("%s", (_, after, want) => {
    expect(selectionClosesDrawers({ followGuild: null }, base, { ...base, ...after })).toBe(want);
  });

  it("the channel the store selects after a guild change keeps the drawer open; the next one closes it", () => {
    const watch = { followGuild: null };
    const chosen = { ...base, guildId: "g2", channelInGuild: false };
    expect(selectionClosesDrawers(watch, base, chosen)).toBe(false);
    const auto = { ...chosen, channelId: "c9", channelInGuild: true };
    expect(selectionClosesDrawers(watch, chosen, auto)).toBe(false);
    expect(selectionClosesDrawers(watch, auto, { ...auto, channelId: "c10" })).toBe(true);
  });

  it("a guild whose channel is already selected expects no further step", () => {
    const watch = { followGuild: null };
    const chosen = { ...base, guildId: "g2" };
    expect(selectionClosesDrawers(watch, base, chosen)).toBe(false);
    expect(selectionClosesDrawers(watch, chosen, { ...chosen, channelId: "c3" })).toBe(true);
  });

  it("a guild change followed by a view change closes", () => {
    const watch = { followGuild: null };
    const chosen = { ...base, guildId: "g2", channelInGuild: false };
    selectionClosesDrawers(watch, base, chosen);
    expect(selectionClosesDrawers(watch, chosen, { ...chosen, view: "dms" })).toBe(true);
  });

  it.each<[Parameters<typeof channelDrawerOpensBySelf>, boolean]>([
    [[null, "guild", null], true],
    [[null, "guild", "c1"], false],
    [[null, "dms", null], false],
    [["home", "guild", null], false],
  ])("opens by itself %j → %s", (args, want) => {
    expect(channelDrawerOpensBySelf(...args)).toBe(want);
  });
});

describe("dmRow", () => {
  const users = {
    me: { id: "me", display_name: "Я" },
    u1: { id: "u1", display_name: "Борис", username: "boris" },
    u2: { id: "u2", username: "anna" },
  };
  const dm = (d: Partial<DmRecord>): DmRecord => ({ id: "d", member_ids: ["me", "u1"], ...d });
  const zero = { unread: 0, mentions: 0 };

  it.each<
    [
      string,
      DmRecord,
      { unread: number; mentions: number },
      NotifyLevel,
      Partial<ReturnType<typeof dmRow>>,
    ]
  >([
    [
      "own name of the DM first",
      dm({ name: "Рабочий" }),
      zero,
      "all",
      { name: "Рабочий", group: false, other: "u1" },
    ],
    [
      "the other's display name",
      dm({}),
      zero,
      "all",
      { name: "Борис", caption: "Личные сообщения", bold: false, badge: null },
    ],
    ["the other's user name", dm({ member_ids: ["me", "u2"] }), zero, "all", { name: "anna" }],
    [
      "an unknown other: 8 characters of the id",
      dm({ member_ids: ["me", "0123456789"] }),
      zero,
      "all",
      { name: "01234567" },
    ],
    ["nobody else", dm({ member_ids: ["me"] }), zero, "all", { name: "ЛС", other: null }],
    [
      "the last message as caption",
      dm({ last_message_preview: "привет" }),
      zero,
      "all",
      { caption: "привет" },
    ],
    [
      "a group by member count",
      dm({ member_ids: ["me", "u1", "u2"] }),
      zero,
      "all",
      { group: true, other: null, name: "Борис, anna", caption: "3 участн." },
    ],
    [
      "type group with two members",
      dm({ type: "group" }),
      zero,
      "all",
      { group: true, caption: "2 участн." },
    ],
    ["unread", dm({}), { unread: 150, mentions: 0 }, "all", { bold: true, badge: "99+" }],
    [
      "mentions win the badge",
      dm({}),
      { unread: 5, mentions: 2 },
      "all",
      { badge: "@2", bold: true },
    ],
    [
      "level none: dimmed, mention only",
      dm({}),
      { unread: 5, mentions: 1 },
      "none",
      { muted: true, badge: "@1", unread: 0 },
    ],
    [
      "level none without mentions",
      dm({}),
      { unread: 5, mentions: 0 },
      "none",
      { muted: true, badge: null, bold: false },
    ],
  ])("%s", (_, record, counts, level, want) => {
    expect(dmRow(record, users, "me", counts, level)).toMatchObject(want);
  });

  it("sorts by mentions, then unread, keeping the list's order otherwise", () => {
    const rows = [
      dmRow(dm({ id: "a" }), users, "me", { unread: 1, mentions: 0 }, "all"),
      dmRow(dm({ id: "b" }), users, "me", zero, "all"),
      dmRow(dm({ id: "c" }), users, "me", { unread: 0, mentions: 1 }, "all"),
      dmRow(dm({ id: "d" }), users, "me", { unread: 9, mentions: 0 }, "all"),
      dmRow(dm({ id: "e" }), users, "me", zero, "all"),
    ];
    expect(sortDmRows(rows).map((r) => r.id)).toEqual(["c", "d", "a", "b", "e"]);
  });
});
