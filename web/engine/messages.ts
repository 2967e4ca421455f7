// Conversation logs. Every message is an operation in its channel's log: the server's
// messages (from history and from the gateway) and this device's own, which show at once and
// are replaced by the server's copy when it comes back with their nonce. channelMessages
// materialises a log into the message list the views draw.
import { create } from "zustand";
import { runChatAsk } from "@assistant/chatAsk";
import { bindChatEngine } from "@assistant/chatPort";
import { ASK_COMMAND_RE } from "@assistant/texts";
import { api, localDeviceId } from "@shell/session/api";
import { mentionKind, notifyIncomingMessage } from "@shell/notifications/notifications";
import { useAuthStore } from "@shell/session/session";
import { bindHistory, guildOfConversation, useChatStore } from "./chatStore";
import { loadLocalOps, saveLocalOp } from "./localOpsStore";
import type { ChatOp, OpFields, OpKind } from "./opTypes";

export type { ChatOp, OpFields, OpKind } from "./opTypes";

export interface ChatMessage {
  id: string;
  channel_id: string;
  origin: string;
  author_id: string;
  author_name: string | null;
  content: string;
  created_at: string;
  at: number;
  reply_to_id: string | null;
  edited: boolean;
  local: boolean;
  bot?: unknown;
  voice?: { duration: number };
  video?: { duration: number };
  /** Own messages that are not local-only: whether the server has them. */
  delivered?: boolean;
}

export interface ServerMessage {
  id: string;
  channel_id: string;
  guild_id?: string | null;
  author_id: string;
  author_name?: string | null;
  author?: { id: string; username?: string; display_name?: string | null } | null;
  content: string;
  reply_to_id?: string | null;
  nonce?: string | null;
  created_at: string;
  edited_at?: string | null;
}

export interface PinRecord {
  message_id: string;
  pinned_at?: string;
  message?: ChatMessage;
}

interface LogState {
  logs: Record<string, ChatOp[]>;
  pins: Record<string, PinRecord[]>;
}

export const useMessageLog = create<LogState>()(() => ({ logs: {}, pins: {} }));

/** How far notifications look back: older news is not news. */
export const NOTIFY_MAX_AGE_MS = 2 * 60 * 1000;
const HISTORY_LIMIT = 50;

let clockOffsetMs = 0;
const readBaseline = new Map<string, number>();
const notified = new Set<string>();
const loaded = new Set<string>();

/** The server-corrected clock. */
export function serverNow(): number {
  return Date.now() + clockOffsetMs;
}

export function setServerClockOffset(ms: number): void {
  clockOffsetMs = Number.isFinite(ms) ? ms : 0;
}

/** Everything up to now in this conversation counts as seen. */
export function markRead(ch: string): void {
  readBaseline.set(ch, serverNow());
}

const opKey = (op: ChatOp) => `${op.origin}|${op.kind}|${op.id}|${op.seq}`;

export function opFromServer(m: ServerMessage): ChatOp {
  const at = Date.parse(m.created_at);
  return {
    ch: m.channel_id,
    origin: "server",
    seq: Number(m.id) || 0,
    a: m.author_id,
    at: Number.isFinite(at) ? at : serverNow(),
    kind: "msg",
    id: m.id,
    fields: {
      text: m.content,
      reply: m.reply_to_id ?? null,
      name: m.author_name ?? m.author?.display_name ?? m.author?.username ?? null,
    },
    nonce: m.nonce ?? null,
  };
}

function editFromServer(m: ServerMessage): ChatOp {
  const at = Date.parse(m.edited_at ?? "");
  return {
    ch: m.channel_id,
    origin: "server",
    seq: Number.isFinite(at) ? at : serverNow(),
    a: m.author_id,
    at: Number.isFinite(at) ? at : serverNow(),
    kind: "edit",
    id: m.id,
    fields: { text: m.content },
  };
}

const materialised = new WeakMap<ChatOp[], ChatMessage[]>();

function materialise(log: ChatOp[]): ChatMessage[] {
  const hit = materialised.get(log);
  if (hit) return hit;
  const me = useAuthStore.getState().userId;
  const ordered = [...log].sort((x, y) => x.at - y.at || x.seq - y.seq);
  const byId = new Map<string, ChatMessage>();
  for (const op of ordered) {
    if (op.kind === "msg") {
      if (byId.has(op.id)) continue;
      const own = op.a === me && !op.local;
      byId.set(op.id, {
        id: op.id,
        channel_id: op.ch,
        origin: op.origin,
        author_id: op.a,
        author_name: op.fields.name ?? null,
        content: op.fields.text ?? "",
        created_at: new Date(op.at).toISOString(),
        at: op.at,
        reply_to_id: op.fields.reply ?? null,
        edited: false,
        local: op.local === true,
        ...(op.fields.bot !== undefined ? { bot: op.fields.bot } : {}),
        ...(op.fields.voice ? { voice: op.fields.voice } : {}),
        ...(op.fields.video ? { video: op.fields.video } : {}),
        ...(own ? { delivered: op.origin === "server" } : {}),
      });
    } else if (op.kind === "edit") {
      const m = byId.get(op.id);
      // Local-only edits are the assistant filling in its own answer, not a change to show.
      if (m)
        byId.set(op.id, {
          ...m,
          content: op.fields.text ?? m.content,
          edited: m.edited || !op.local,
        });
    } else {
      byId.delete(op.id);
    }
  }
  const out = [...byId.values()];
  materialised.set(log, out);
  return out;
}

const EMPTY: ChatMessage[] = [];

/** The conversation's messages in order; empty for one without a log on this device. */
export function channelMessages(ch: string): ChatMessage[] {
  const log = useMessageLog.getState().logs[ch];
  return log ? materialise(log) : EMPTY;
}

/** For views: re-renders when the conversation's log changes. */
export function useChannelMessages(ch: string | null): ChatMessage[] {
  const log = useMessageLog((s) => (ch ? s.logs[ch] : undefined));
  return log ? materialise(log) : EMPTY;
}

function formatClip(seconds: number): string {
  const s = Math.max(0, Math.round(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

/** A message's text for a notification: its text, else its clip's label. */
export function notificationText(fields: OpFields): string {
  if (fields.text) return fields.text;
  if (fields.voice) return `🎤 Голосовое сообщение (${formatClip(fields.voice.duration)})`;
  if (fields.video) return `⭕ Видеосообщение (${formatClip(fields.video.duration)})`;
  return "";
}

export interface ApplyOptions {
  /** A history fetch: nothing in it is news. */
  history?: boolean;
  /** The first sync with a peer: the same. */
  firstSync?: boolean;
}

function isOnScreen(ch: string): boolean {
  const s = useChatStore.getState();
  if (s.friendsOpen) return false;
  return s.view === "dms" ? s.selectedDmId === ch : s.selectedChannelId === ch;
}

function bump(map: Record<string, number>, key: string, by: number): Record<string, number> {
  return by > 0 ? { ...map, [key]: (map[key] ?? 0) + by } : map;
}

/**
 * Merges a batch of operations into a conversation's log. For a live batch it counts the
 * unread messages and mentions of conversations not on screen, and reports the newest news
 * in it once to the notifications.
 */
export function applyIncomingOps(ch: string, ops: ChatOp[], options: ApplyOptions = {}): void {
  const log = useMessageLog.getState().logs[ch] ?? [];
  const keys = new Set(log.map(opKey));
  const fresh = ops.filter((op) => !keys.has(opKey(op)));
  if (fresh.length === 0) return;
  // The server's copy of a message this device sent replaces the local one.
  const nonces = new Set(fresh.map((op) => op.nonce).filter((n): n is string => !!n));
  const kept = nonces.size ? log.filter((op) => op.origin === "server" || !nonces.has(op.id)) : log;
  useMessageLog.setState((s) => ({ logs: { ...s.logs, [ch]: [...kept, ...fresh] } }));
  if (options.history || options.firstSync) return;

  const auth = useAuthStore.getState();
  const meId = auth.userId;
  const me = {
    id: meId ?? "",
    username: auth.user?.username ?? auth.username ?? "",
    displayName: auth.user?.display_name ?? "",
  };
  const msgs = fresh.filter((op) => op.kind === "msg" && !op.local);
  const deleted = new Set(fresh.filter((op) => op.kind === "del").map((op) => op.id));
  const others = msgs.filter((op) => op.a !== meId && !deleted.has(op.id));
  const ownNewest = Math.max(0, ...msgs.filter((op) => op.a === meId).map((op) => op.at));

  if (!isOnScreen(ch) && others.length > 0) {
    const mentions = others.filter((op) => mentionKind(op.fields.text ?? "", me) !== null).length;
    useChatStore.setState((s) => ({
      unreadByChannel: bump(s.unreadByChannel, ch, others.length),
      mentionsByChannel: bump(s.mentionsByChannel, ch, mentions),
    }));
  }

  const newest = others.reduce<ChatOp | undefined>(
    (n, op) => (!n || op.at > n.at ? op : n),
    undefined,
  );
  if (!newest || notified.has(newest.id)) return;
  if (newest.at <= (readBaseline.get(ch) ?? 0) || newest.at <= ownNewest) return;
  if (serverNow() - newest.at > NOTIFY_MAX_AGE_MS) return;
  notified.add(newest.id);
  const text = notificationText(newest.fields);
  const isDm = useChatStore.getState().dms.some((d) => d.id === ch);
  notifyIncomingMessage({
    ch,
    guildId: isDm ? null : guildOfConversation(ch),
    author: newest.a,
    text,
    mention: mentionKind(text, me),
  });
}

/** Brings back the conversation's local-only messages kept in the local database. */
async function restoreLocalOps(ch: string): Promise<void> {
  const me = useAuthStore.getState().userId;
  if (!me) return;
  const ops = await loadLocalOps(me, ch);
  // The user may have signed out or changed while the database answered.
  if (ops.length > 0 && useAuthStore.getState().userId === me) {
    applyIncomingOps(ch, ops, { history: true });
  }
}

export async function loadHistory(ch: string, force = false): Promise<void> {
  if (loaded.has(ch) && !force) return;
  const first = !loaded.has(ch);
  loaded.add(ch);
  if (first) void restoreLocalOps(ch);
  try {
    const list = await api.get<ServerMessage[]>(
      `/api/v1/channels/${encodeURIComponent(ch)}/messages?limit=${HISTORY_LIMIT}`,
    );
    applyIncomingOps(ch, list.map(opFromServer), { history: true });
  } catch (e) {
    loaded.delete(ch);
    console.warn("messages", ch, e);
  }
}

/** After a reconnection every log may have missed messages: they load again when opened. */
export function forgetLoadedHistory(): void {
  loaded.clear();
}

export function resetMessageLogs(): void {
  loaded.clear();
  readBaseline.clear();
  notified.clear();
  useMessageLog.setState({ logs: {}, pins: {} });
}

// The gateway's message events.
export function applyServerMessage(m: ServerMessage): void {
  if (m?.channel_id) applyIncomingOps(m.channel_id, [opFromServer(m)]);
}

export function applyServerEdit(m: ServerMessage): void {
  if (m?.channel_id) applyIncomingOps(m.channel_id, [editFromServer(m)]);
}

export function applyServerDelete(d: { id: string; channel_id: string }): void {
  if (!d?.channel_id) return;
  applyIncomingOps(d.channel_id, [
    {
      ch: d.channel_id,
      origin: "server",
      seq: serverNow(),
      a: "",
      at: serverNow(),
      kind: "del",
      id: d.id,
      fields: {},
    },
  ]);
}

function nextSeq(ch: string, origin: string): number {
  const log = useMessageLog.getState().logs[ch] ?? [];
  return log.reduce((max, op) => (op.origin === origin && op.seq > max ? op.seq : max), 0) + 1;
}

function newMessageId(): string {
  const rnd =
    typeof crypto !== "undefined" && typeof crypto.randomUUID === "function"
      ? crypto.randomUUID().replace(/-/g, "")
      : Math.random().toString(36).slice(2) + Date.now().toString(36);
  return `l${rnd.slice(0, 20)}`;
}

function sendToServer(op: ChatOp): Promise<ServerMessage | undefined> {
  const path = `/api/v1/channels/${encodeURIComponent(op.ch)}/messages`;
  if (op.kind === "msg") {
    return api.post<ServerMessage>(path, {
      content: op.fields.text ?? "",
      ...(op.fields.reply ? { reply_to_id: op.fields.reply } : {}),
      nonce: op.id,
    });
  }
  if (op.kind === "edit") {
    return api.patch<ServerMessage>(`${path}/${encodeURIComponent(op.id)}`, {
      content: op.fields.text ?? "",
    });
  }
  return api.delete(`${path}/${encodeURIComponent(op.id)}`).then(() => undefined);
}

const pendingSends = new Map<string, Promise<ServerMessage | undefined>>();

/**
 * A new operation of this device in a conversation, appended to its log. A local-only one
 * stays on this device; any other is also sent to the server. Nothing without a signed-in
 * user.
 */
export function createOp(
  ch: string,
  kind: OpKind,
  id: string,
  fields: OpFields,
  local = false,
): ChatOp | undefined {
  const me = useAuthStore.getState().userId;
  if (!me) return undefined;
  const device = localDeviceId() || "device";
  const origin = local ? `local:${device}` : device;
  const op: ChatOp = {
    ch,
    origin,
    seq: nextSeq(ch, origin),
    a: fields.a ?? me,
    at: serverNow(),
    kind,
    id,
    fields,
    ...(local ? { local: true } : {}),
  };
  useMessageLog.setState((s) => ({ logs: { ...s.logs, [ch]: [...(s.logs[ch] ?? []), op] } }));
  if (local) void saveLocalOp(me, op);
  else {
    const sent = sendToServer(op);
    pendingSends.set(op.id, sent);
    sent
      .then((m) => {
        if (m && kind === "msg") applyIncomingOps(ch, [{ ...opFromServer(m), nonce: op.id }]);
        if (m && kind === "edit") applyIncomingOps(ch, [editFromServer(m)]);
      })
      .catch(() => {
        // The message did not reach the server: it leaves the log, the caller hears why.
        useMessageLog.setState((s) => ({
          logs: { ...s.logs, [ch]: (s.logs[ch] ?? []).filter((o) => o !== op) },
        }));
      })
      .finally(() => pendingSends.delete(op.id));
  }
  return op;
}

export interface SendOptions {
  reply_to_id?: string | null;
  forward?: unknown;
  poll?: unknown;
  attachments?: unknown[];
  thread_id?: string;
}

/** Sends a text into a conversation; resolves with the sent message, rejects on failure. */
export async function p2pSendChat(
  ch: string,
  text: string,
  options: SendOptions = {},
): Promise<ChatMessage> {
  if (ASK_COMMAND_RE.test(text)) {
    // The assistant answers locally: nothing of it goes to the server.
    const question = runChatAsk(ch, text, options.reply_to_id ?? null);
    return channelMessages(ch).find((m) => m.id === question.id) ?? (question as ChatMessage);
  }
  const op = createOp(ch, "msg", newMessageId(), { text, reply: options.reply_to_id ?? null });
  if (!op) throw new Error("not signed in");
  const answer = await pendingSends.get(op.id);
  const sent = answer ? channelMessages(ch).find((m) => m.id === answer.id) : undefined;
  if (!sent) throw new Error("message not sent");
  return sent;
}

export async function p2pEditMessage(ch: string, id: string, text: string): Promise<void> {
  const op = createOp(ch, "edit", id, { text });
  if (op) await pendingSends.get(op.id);
}

export async function p2pDeleteMessage(ch: string, id: string): Promise<void> {
  const op = createOp(ch, "del", id, {});
  if (op) await pendingSends.get(op.id);
}

export async function p2pToggleReaction(_ch: string, _id: string, _emoji: string): Promise<void> {
  throw new Error("reactions are not supported");
}

export async function loadPinsOf(ch: string): Promise<PinRecord[]> {
  let pins: PinRecord[] = [];
  try {
    const answer = await api.get<PinRecord[]>(`/api/v1/channels/${encodeURIComponent(ch)}/pins`);
    pins = Array.isArray(answer) ? answer : [];
  } catch {
    // no pins to show
  }
  useMessageLog.setState((s) => ({ pins: { ...s.pins, [ch]: pins } }));
  return pins;
}

/** The channel's pins, each with its message when this device has it. */
export function pinsWithMessages(ch: string): PinRecord[] {
  const messages = channelMessages(ch);
  return (useMessageLog.getState().pins[ch] ?? []).map((p) => {
    const message = messages.find((m) => m.id === p.message_id);
    return message ? { ...p, message } : p;
  });
}

// The assistant writes its local-only questions and answers through this engine.
bindChatEngine({
  createOp: (ch, kind, id, fields, local) => createOp(ch, kind, id, fields, local),
  channelMessages: (ch) => channelMessages(ch),
  cachedUser: (id) => useChatStore.getState().users[id],
  cacheUser: (user) => useChatStore.getState().cacheUser({ ...user }),
  channelName: (ch) => useChatStore.getState().channels.find((c) => c.id === ch)?.name,
  newMessageId,
});

// Opening a conversation in the chat store loads its history and pins from here.
bindHistory({
  loadHistory: (id) => loadHistory(id),
  loadPinsOf: async (id) => {
    await loadPinsOf(id);
  },
  markRead,
});
