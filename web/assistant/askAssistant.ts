// One question to whichever assistant the mode choice gives. Never fails: every failure
// comes back as a text to show.
import { isDesktopShell } from "@shell/platform/platform";
import { askLocalAssistant } from "./localChat";
import type { LlmStatus } from "./localLlmStatusStore";
import { effectiveAiMode, type AiMode } from "./mode";
import { serverAiChat, type ChatTurn } from "./serverChat";
import { assistantUnavailableText, errorText } from "./status";
import { ASK_COMMAND_RE, EMPTY_QUESTION_TEXT } from "./texts";

export interface AskOptions {
  /** "local" skips the server assistant (the bots ask the local model only). */
  mode?: AiMode;
  history?: readonly ChatTurn[];
  context?: string;
  /** Receives the whole answer so far, each time it grows. */
  onDelta?: (answer: string) => void;
}

export async function askAssistant(
  text: string,
  onStatus?: (status: LlmStatus) => void,
  options: AskOptions = {},
): Promise<string> {
  const question = text.replace(ASK_COMMAND_RE, "").trim();
  if (!question) return EMPTY_QUESTION_TEXT;
  try {
    if (options.mode !== "local" && effectiveAiMode() === "server") {
      const result = await serverAiChat(
        [...(options.history ?? []), { role: "user", content: question }],
        {
          context: options.context,
          onDelta: options.onDelta,
        },
      );
      const toLocal =
        !result.ok &&
        (result.code === "not_supported" || result.code === "ai_unavailable") &&
        isDesktopShell();
      if (!toLocal) return result.text;
    }
    return await askLocalAssistant(question, onStatus, {
      context: options.context,
      onDelta: options.onDelta,
    });
  } catch (e) {
    return assistantUnavailableText(errorText(e));
  }
}
