// What the rest of the page calls at its edges: the application root once a user is signed
// in, and the composer while "!tovrin" is being typed.
import { useEffect } from "react";
import { useAuthStore } from "@shell/session";
import { assistantEnabled, effectiveAiMode } from "./mode";
import { autostartLocalModel, detectLocalAi, localLlmStatus } from "./status";
import { ASK_COMMAND_RE } from "./texts";

/** Application root: find the local assistant, then wake its model in the local mode. */
export function useAssistantStartup(): void {
  const signedIn = useAuthStore((s) => s.accessToken !== null);
  useEffect(() => {
    if (!signedIn) return;
    void detectLocalAi().then(() => autostartLocalModel());
  }, [signedIn]);
}

/**
 * Composer: as soon as the typed text starts to match the command, start the local model
 * (local mode, assistant on), so that it loads while the question is still being written.
 */
export function warmUpOnAskTyping(previous: string, next: string): void {
  if (!ASK_COMMAND_RE.test(next) || ASK_COMMAND_RE.test(previous)) return;
  if (effectiveAiMode() !== "local" || !assistantEnabled()) return;
  void localLlmStatus(true);
}
