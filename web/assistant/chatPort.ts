// What the assistant needs of the chat engine: local-only operations in a channel's log,
// the channel's materialised messages, the user cache and the channel's name. The engine
// binds its own with bindChatEngine(); until it does, the stand-in of localChatLog.ts keeps
// the local-only messages in memory.
import { localChatLog } from "./localChatLog";

/** The assistant's user record; the chat store starts with it in its user cache. */
export const TOVRIN_BOT_USER = {
  id: "tovrin",
  username: "tovrin",
  display_name: "Tovrin",
  avatar_url: null,
  is_bot: true,
} as const;

export type BotUserRecord = typeof TOVRIN_BOT_USER;

/** Fields of an operation: "a" sets the author (the assistant's messages set "tovrin"). */
export interface OpFields {
  text?: string;
  reply?: string | null;
  bot?: boolean;
  a?: string;
}

/** A materialised message, as far as the assistant reads it. */
export interface ChatMessage {
  id: string;
  origin: string;
  author_id: string;
  author_name?: string | null;
  content?: string | null;
}

export interface UserName {
  display_name?: string | null;
  username?: string | null;
}

export interface AssistantChatEngine {
  /** The new operation, or nothing when no user is signed in. */
  createOp(
    channelId: string,
    kind: "msg" | "edit",
    messageId: string,
    fields: OpFields,
    local: boolean,
  ): unknown;
  channelMessages(channelId: string): ChatMessage[];
  /** A cached user record, for author names in the context. */
  cachedUser(userId: string): UserName | undefined;
  cacheUser(user: BotUserRecord): void;
  /** The channel's name when it is one of the selected guild's channels. */
  channelName(channelId: string): string | undefined;
  /** A new message id in the engine's own form. */
  newMessageId(): string;
}

let bound: AssistantChatEngine | null = null;

/** The engine calls this once it exists; the returned function unbinds it again. */
export function bindChatEngine(engine: AssistantChatEngine): () => void {
  bound = engine;
  return () => {
    if (bound === engine) bound = null;
  };
}

export function chatEngine(): AssistantChatEngine {
  return bound ?? localChatLog;
}

/** Messages of local-only operations carry an origin of this form. */
export const LOCAL_ORIGIN_PREFIX = "local:";
