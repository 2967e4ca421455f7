// What the assistant needs of the chat engine: local-only operations in a channel's log,
// the channel's materialised messages, the user cache and the channel's name. The engine
// binds its own with bindChatEngine(); until it does, the stand-in of localChatLog.ts keeps
// the local-only messages in memory.
import type { AssistantChatEngine } from "./chatEngineTypes";
import { localChatLog } from "./localChatLog";

export { TOVRIN_BOT_USER } from "./chatEngineTypes";
export type {
  AssistantChatEngine,
  BotUserRecord,
  ChatMessage,
  OpFields,
  UserName,
} from "./chatEngineTypes";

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
