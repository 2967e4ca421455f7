// The narrow-screen shell's rules, free of views: counters, the active tab, which header
// buttons show, which page fills the column, and when the drawers close by themselves.
import type { ChannelRecord, ChatViewKind, DmRecord } from "@engine/chatStore";
import type { NotifyLevel } from "@shell/settings/settings";
import type { UserRecord } from "@shell/session/session";
import { sumCountsExcept } from "../notifications/counts";
import type { HubPage } from "../navigation/hub";
import { dmTitle } from "../navigation/title";

export type NarrowTab = "home" | "chats" | "dms" | "friends" | "more";

export interface NarrowCounters {
  guildMentions: number;
  dmCount: number;
  requests: number;
}

/** A DM whose level is "none" counts its mentions only. */
export function narrowCounters(
  mentionsByChannel: Readonly<Record<string, number>>,
  unreadByChannel: Readonly<Record<string, number>>,
  dms: readonly Pick<DmRecord, "id">[],
  levelOf: (dmId: string) => NotifyLevel,
  requests: number,
): NarrowCounters {
  const dmIds = dms.map((d) => d.id);
  let dmCount = 0;
  for (const id of dmIds) {
    dmCount += Math.max(0, mentionsByChannel[id] ?? 0);
    if (levelOf(id) !== "none") dmCount += Math.max(0, unreadByChannel[id] ?? 0);
  }
  return { guildMentions: sumCountsExcept(mentionsByChannel, dmIds), dmCount, requests };
}

/** "99+" above 99; nothing for 0. */
export function badgeText(n: number | null | undefined): string | null {
  if (!n || n <= 0) return null;
  return n > 99 ? "99+" : String(n);
}

export interface TabInput {
  moreOpen: boolean;
  hub: HubPage | null;
  friendsOpen: boolean;
  view: ChatViewKind;
}

export function activeNarrowTab({ moreOpen, hub, friendsOpen, view }: TabInput): NarrowTab {
  if (moreOpen || hub === "lfg" || hub === "agents") return "more";
  if (hub === "home") return "home";
  if (friendsOpen) return "friends";
  return view === "dms" ? "dms" : "chats";
}

export interface HeaderInput {
  hub: HubPage | null;
  discover: boolean;
  friendsOpen: boolean;
  view: ChatViewKind;
  signedIn: boolean;
  selectedDmId: string | null;
  selectedChannelId: string | null;
}

export function narrowTitle(
  h: Pick<HeaderInput, "hub" | "discover" | "friendsOpen">,
  layoutTitle: string,
): string {
  return h.friendsOpen && !h.hub && !h.discover ? "Друзья" : layoutTitle;
}

export function showMembersButton(h: HeaderInput): boolean {
  return !h.hub && h.view === "guild" && h.signedIn;
}

export function showOverflowButton(h: HeaderInput): boolean {
  if (h.hub || h.friendsOpen || h.discover) return false;
  return h.view === "dms" ? !!h.selectedDmId : !!h.selectedChannelId;
}

export type OverflowItem = "search" | "threads" | "pins" | "safety";

export function overflowItems(
  view: ChatViewKind,
  dm: Pick<DmRecord, "member_ids"> | undefined,
): OverflowItem[] {
  const items: OverflowItem[] = ["search"];
  if (view === "guild") items.push("threads");
  items.push("pins");
  if (view === "dms" && dm?.member_ids.length === 2) items.push("safety");
  return items;
}

export type NarrowPage =
  | "home"
  | "lfg"
  | "agents"
  | "discover"
  | "call"
  | "friends"
  | "dm-list"
  | "thread"
  | "forum"
  | "chat";

export interface PageInput {
  hub: HubPage | null;
  discover: boolean;
  callShown: boolean;
  friendsOpen: boolean;
  view: ChatViewKind;
  selectedDmId: string | null;
  threadOpen: boolean;
  channel: Pick<ChannelRecord, "type"> | undefined;
}

/** First match wins. */
export function narrowPage(p: PageInput): NarrowPage {
  if (p.hub) return p.hub;
  if (p.discover) return "discover";
  if (p.callShown) return "call";
  if (p.friendsOpen) return "friends";
  if (p.view === "dms" && !p.selectedDmId) return "dm-list";
  if (p.threadOpen && p.view !== "dms") return "thread";
  if (p.view === "guild" && p.channel?.type === "forum") return "forum";
  return "chat";
}

export interface SelectionSnapshot {
  guildId: string | null;
  channelId: string | null;
  dmId: string | null;
  friendsOpen: boolean;
  view: ChatViewKind;
  /** The selected channel is one of the selected guild's channels. */
  channelInGuild: boolean;
}

export interface DrawerWatch {
  /** A guild just chosen whose own channel the store has yet to select. */
  followGuild: string | null;
}

/**
 * A new channel, DM, friends flag or view closes the drawers and the menu, unless the guild
 * changed with it: choosing a guild in the open drawer keeps the drawer open. The store
 * selects the new guild's channel in a later step; that step belongs to the guild change.
 */
export function selectionClosesDrawers(
  watch: DrawerWatch,
  before: SelectionSnapshot,
  after: SelectionSnapshot,
): boolean {
  if (before.guildId !== after.guildId) {
    watch.followGuild = after.channelInGuild ? null : after.guildId;
    return false;
  }
  const channel = before.channelId !== after.channelId;
  const other =
    before.dmId !== after.dmId ||
    before.friendsOpen !== after.friendsOpen ||
    before.view !== after.view;
  if (!channel && !other) return false;
  const follows =
    watch.followGuild !== null && watch.followGuild === after.guildId && channel && !other;
  watch.followGuild = null;
  return !follows;
}

/** Without a hub page, in the guild view with no channel, the channel drawer opens. */
export function channelDrawerOpensBySelf(
  hub: HubPage | null,
  view: ChatViewKind,
  channelId: string | null,
): boolean {
  return !hub && view === "guild" && !channelId;
}

export interface DmRow {
  id: string;
  group: boolean;
  /** The other member of a one-to-one DM. */
  other: string | null;
  name: string;
  caption: string;
  bold: boolean;
  muted: boolean;
  badge: string | null;
  mentions: number;
  unread: number;
}

export function dmRow(
  dm: DmRecord,
  users: Readonly<Record<string, UserRecord>>,
  ownId: string | null,
  counts: { unread: number; mentions: number },
  level: NotifyLevel,
): DmRow {
  const group = dm.type === "group" || dm.member_ids.length > 2;
  const other = group ? null : (dm.member_ids.find((id) => id !== ownId) ?? null);
  const muted = level === "none";
  const mentions = Math.max(0, counts.mentions);
  const unread = muted ? 0 : Math.max(0, counts.unread);
  let name: string;
  if (group) name = dmTitle(dm, users as Record<string, UserRecord>, ownId);
  else {
    const u = other ? users[other] : undefined;
    name = dm.name || u?.display_name || u?.username || (other ? other.slice(0, 8) : "") || "ЛС";
  }
  const caption =
    dm.last_message_preview || (group ? `${dm.member_ids.length} участн.` : "Личные сообщения");
  return {
    id: dm.id,
    group,
    other,
    name,
    caption,
    bold: unread > 0 || mentions > 0,
    muted,
    badge: mentions > 0 ? `@${mentions}` : badgeText(unread),
    mentions,
    unread,
  };
}

/** Mentions first, then unread messages, both descending; otherwise the list's own order. */
export function sortDmRows(rows: readonly DmRow[]): DmRow[] {
  return [...rows].sort((a, b) => b.mentions - a.mentions || b.unread - a.unread);
}
