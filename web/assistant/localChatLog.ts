// Stand-in for the chat engine's local-only log, used until the engine binds its own
// (chatPort.ts): operations kept in memory per channel, never sent anywhere.
import { create } from "zustand";
import { localDeviceId } from "@shell/session/api";
import { useAuthStore } from "@shell/session/session";
import type {
  AssistantChatEngine,
  BotUserRecord,
  ChatMessage,
  OpFields,
  UserName,
} from "./chatEngineTypes";

export interface LocalOp {
  origin: string;
  seq: number;
  author: string;
  at: number;
  kind: "msg" | "edit";
  id: string;
  fields: OpFields;
  local: true;
}

export interface LocalMessage extends ChatMessage {
  reply_to_id: string | null;
  bot: boolean;
  created_at: number;
  edited_at?: number;
}

interface LocalChatLogState {
  ops: Record<string, LocalOp[]>;
  users: Record<string, UserName & { id: string }>;
  channels: Record<string, string>;
}

export const useLocalChatLog = create<LocalChatLogState>()(() => ({
  ops: {},
  users: {},
  channels: {},
}));

let counter = 0;

function newId(): string {
  if (typeof crypto !== "undefined" && typeof crypto.randomUUID === "function") {
    return crypto.randomUUID();
  }
  counter += 1;
  return `${Date.now().toString(36)}-${counter.toString(36)}`;
}

/** Messages in order, each edit applied to the message it names (by the same author). */
export function materialise(
  ops: readonly LocalOp[],
  users: LocalChatLogState["users"],
): LocalMessage[] {
  const out: LocalMessage[] = [];
  const byId = new Map<string, LocalMessage>();
  for (const op of ops) {
    if (op.kind === "msg") {
      if (byId.has(op.id)) continue;
      const user = users[op.author];
      const m: LocalMessage = {
        id: op.id,
        origin: op.origin,
        author_id: op.author,
        author_name: user?.display_name ?? user?.username ?? null,
        content: op.fields.text ?? "",
        reply_to_id: op.fields.reply ?? null,
        bot: op.fields.bot === true,
        created_at: op.at,
      };
      byId.set(op.id, m);
      out.push(m);
    } else {
      const m = byId.get(op.id);
      if (m && m.author_id === op.author && op.fields.text !== undefined) {
        m.content = op.fields.text;
        m.edited_at = op.at;
      }
    }
  }
  return out;
}

export const localChatLog: AssistantChatEngine = {
  createOp(channelId, kind, messageId, fields, local) {
    const userId = useAuthStore.getState().userId;
    if (!userId || !local) return undefined;
    const origin = `local:${localDeviceId() || "device"}`;
    let op: LocalOp | undefined;
    useLocalChatLog.setState((s) => {
      const list = s.ops[channelId] ?? [];
      const seq = list.filter((o) => o.origin === origin).length + 1;
      const author = fields.a ?? userId;
      op = { origin, seq, author, at: Date.now(), kind, id: messageId, fields, local: true };
      return { ops: { ...s.ops, [channelId]: [...list, op] } };
    });
    return op;
  },
  channelMessages(channelId) {
    const s = useLocalChatLog.getState();
    return materialise(s.ops[channelId] ?? [], s.users);
  },
  cachedUser: (userId) => useLocalChatLog.getState().users[userId],
  cacheUser(user: BotUserRecord) {
    useLocalChatLog.setState((s) => ({ users: { ...s.users, [user.id]: { ...user } } }));
  },
  channelName: (channelId) => useLocalChatLog.getState().channels[channelId],
  newMessageId: newId,
};
