// The chat store. The shell so far reads only the unread and mention counters.
import { create } from "zustand";

export interface ChatState {
  /** Conversation id → unread messages. */
  unreadByChannel: Record<string, number>;
  /** Conversation id → unread mentions. */
  mentionsByChannel: Record<string, number>;
}

export const useChatStore = create<ChatState>()(() => ({
  unreadByChannel: {},
  mentionsByChannel: {},
}));
