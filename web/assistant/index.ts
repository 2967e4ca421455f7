// The assistant's public surface. Mount points for the rest of the page:
// - the hub page view shows <AgentsHub /> for the "agents" page;
// - the application root runs detectLocalAi() and then autostartLocalModel() once signed in;
// - the chat engine binds itself with bindChatEngine() and hands every text that matches
//   ASK_COMMAND_RE to runChatAsk() instead of sending it; the composer calls
//   warmUpOnAskTyping(previous, next) as the text changes;
// - the settings modal places <AiSettingsSection />.
export { askAssistant, type AskOptions } from "./askAssistant";
export { AiPrivacyNote } from "./AiPrivacyNote";
export { AiSettingsSection } from "./AiSettingsSection";
export { applyRemaining, useAiStatusStore, type AiStatus } from "./aiStatusStore";
export {
  bindChatEngine,
  TOVRIN_BOT_USER,
  type AssistantChatEngine,
  type ChatMessage,
  type OpFields,
} from "./chatPort";
export { runChatAsk } from "./chatAsk";
export { buildAssistantContext } from "./context";
export { useLocalLlmStatusStore, type LlmState, type LlmStatus } from "./localLlmStatusStore";
export { assistantEnabled, effectiveAiMode, useEffectiveAiMode, type AiMode } from "./mode";
export { aiErrorCode, serverAiChat, type ChatTurn, type ServerAiResult } from "./serverChat";
export { warmUpOnAskTyping } from "./startup";
export {
  aiResetTimeText,
  assistantStatusText,
  assistantUnavailableText,
  autostartLocalModel,
  detectLocalAi,
  loadAiStatus,
  localLlmStatus,
} from "./status";
export { AI_ERROR_TEXTS, ASK_COMMAND_RE, ASSISTANT_OFF_TEXT } from "./texts";
export { AgentsHub } from "./hub/AgentsHub";
export { RECENT_MAX, useAgentStats } from "./hub/agentStats";
export { avgMs, fmtDuration, isTovrinError, sparkPoints } from "./hub/helpers";
