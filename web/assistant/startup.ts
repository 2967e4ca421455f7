// The composer's edge of the assistant: while "!tovrin" is being typed in the local mode,
// the local model starts loading.
import { assistantEnabled, effectiveAiMode } from "./mode";
import { localLlmStatus } from "./status";
import { ASK_COMMAND_RE } from "./texts";

/**
 * Call on every change of the composer's text: as soon as the text starts to match the
 * command (local mode, assistant on), the local model is started, so that it loads while
 * the question is still being written.
 */
export function warmUpOnAskTyping(previous: string, next: string): void {
  if (!ASK_COMMAND_RE.test(next) || ASK_COMMAND_RE.test(previous)) return;
  if (effectiveAiMode() !== "local" || !assistantEnabled()) return;
  void localLlmStatus(true);
}
