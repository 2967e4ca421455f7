// Asking from the hub's panel: the conversation so far goes with the question (as history
// for the server assistant, as context for the local one), and each answer is timed.
import { askAssistant } from "../askAssistant";
import type { AiMode } from "../mode";
import type { ChatTurn } from "../serverChat";
import { useAgentStats } from "./agentStats";
import { isTovrinError } from "./helpers";
import { useHubAskLog, type HubLine } from "./hubAskLog";

export const HUB_HISTORY_LINES = 12;
export const HUB_CONTEXT_LINES = 6;
export const HUB_CONTEXT_LINE_MAX = 400;
export const HUB_INPUT_MAX = 4000;

/** The lines before the new question that go with it: the last 12, without failures. */
export function priorLines(lines: readonly HubLine[]): HubLine[] {
  return lines.slice(-HUB_HISTORY_LINES).filter((l) => l.who !== "error");
}

export function hubHistory(prior: readonly HubLine[]): ChatTurn[] {
  return prior.map((l) => ({ role: l.who === "you" ? "user" : "assistant", content: l.text }));
}

export function hubContext(prior: readonly HubLine[]): string {
  if (prior.length === 0) return "";
  const lines = prior
    .slice(-HUB_CONTEXT_LINES)
    .map(
      (l) =>
        (l.who === "you" ? "Пользователь" : "Tovrin") +
        ": " +
        l.text.slice(0, HUB_CONTEXT_LINE_MAX),
    );
  return ["Предыдущие реплики разговора:", ...lines].join("\n");
}

const now = () => (typeof performance !== "undefined" ? performance.now() : Date.now());

/**
 * Steps after the panel has checked the text and emptied its input: the question line,
 * the answer (partial text through onPartial), the statistics and the answer line.
 */
export async function askFromHub(
  text: string,
  mode: AiMode,
  onPartial: (partial: string) => void,
): Promise<HubLine> {
  const log = useHubAskLog.getState();
  const prior = priorLines(log.lines);
  log.append({ at: Date.now(), who: "you", text });
  const started = now();
  onPartial("");
  const answer = await askAssistant(
    text,
    undefined,
    mode === "server"
      ? { history: hubHistory(prior), onDelta: onPartial }
      : { context: hubContext(prior), onDelta: onPartial },
  );
  onPartial("");
  const ms = Math.round(now() - started);
  const ok = !isTovrinError(answer);
  useAgentStats.getState().record(ms, ok);
  const line: HubLine = ok
    ? { at: Date.now(), who: "tovrin", text: answer, ms }
    : { at: Date.now(), who: "error", text: answer };
  useHubAskLog.getState().append(line);
  return line;
}
