// The chat engine as the assistant sees it: the records it reads and the operations it makes.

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
