// The local assistant: the host's commands in the desktop shell (streamed, or one-shot on a
// host without the streaming command), LM Studio on the loopback from a plain browser.
import type { Channel } from "@framework/core";
import { invokeCommand, type LlmStreamEvent } from "@shell/platform/commands";
import { framework } from "@shell/platform/native";
import { isDesktopShell } from "@shell/platform/platform";
import type { LlmStatus } from "./localLlmStatusStore";
import { agentDir } from "./mode";
import { dataPayload, forEachLine, parseEventObject } from "./sse";
import { assistantUnavailableText, errorText, localLlmStatus } from "./status";
import { EMPTY_ANSWER_TEXT, OUTSIDE_SHELL_SYSTEM_TEXT, QUESTION_LABEL } from "./texts";

export const LM_STUDIO_CHAT_URL = "http://127.0.0.1:1234/v1/chat/completions";

export interface LocalAskOptions {
  context?: string;
  onDelta?: (answer: string) => void;
}

/** Leading blanks, "[OK]" and the blanks after it, when the model put them there. */
export function stripOkPrefix(text: string): string {
  return text.replace(/^\s*\[OK\]\s*/, "");
}

function finalText(answer: string): string {
  return stripOkPrefix(answer).trim() || EMPTY_ANSWER_TEXT;
}

/** A host that does not know the streaming command says so in one of these ways. */
export function isStreamCommandMissing(error: unknown): boolean {
  const text = errorText(error).toLowerCase();
  return (
    text.includes("tovrin_llm_stream") ||
    text.includes("not found") ||
    text.includes("unknown command")
  );
}

/** The one-shot command has no context argument: the context goes into the prompt. */
export function foldContext(question: string, context?: string): string {
  return context ? `${context}\n\n${QUESTION_LABEL}${question}` : question;
}

async function askHost(
  question: string,
  onStatus: ((status: LlmStatus) => void) | undefined,
  options: LocalAskOptions,
): Promise<string> {
  const dir = agentDir();
  let answer = "";
  // Decision: once the call has settled nothing more reaches the caller, whatever the
  // channel still delivers.
  let settled = false;
  let channel: Channel<LlmStreamEvent> | undefined;
  try {
    onStatus?.(await localLlmStatus(true));
    const core = await framework.core();
    channel = new core.Channel<LlmStreamEvent>((event) => {
      if (settled) return;
      if (event.kind === "delta") {
        answer += event.text;
        options.onDelta?.(stripOkPrefix(answer));
      } else {
        // The host gave up on the bridge and asks a model server: its answer starts afresh.
        // What was shown stays until the final answer replaces it.
        answer = "";
      }
    });
    let result: string;
    try {
      result = await invokeCommand("tovrin_llm_stream", {
        prompt: question,
        context: options.context ?? "",
        agentDir: dir,
        onEvent: channel,
      });
    } catch (e) {
      if (!isStreamCommandMissing(e)) throw e;
      result = await invokeCommand("tovrin_llm", {
        prompt: foldContext(question, options.context),
        agentDir: dir,
      });
    }
    settled = true;
    void localLlmStatus(false);
    return finalText(typeof result === "string" ? result : "");
  } catch (e) {
    settled = true;
    void localLlmStatus(false);
    return assistantUnavailableText(errorText(e));
  } finally {
    channel?.close();
  }
}

interface CompletionChunk {
  choices?: { delta?: { content?: unknown }; message?: { content?: unknown } }[];
}

async function askLmStudio(question: string, options: LocalAskOptions): Promise<string> {
  const messages = [];
  if (options.context) {
    messages.push({
      role: "system",
      content: `${OUTSIDE_SHELL_SYSTEM_TEXT}\n\n${options.context}`,
    });
  }
  messages.push({ role: "user", content: question });
  const stream = options.onDelta !== undefined;
  try {
    const res = await fetch(LM_STUDIO_CHAT_URL, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ model: "tovrin", messages, stream }),
    });
    if (!res.ok) throw new Error(`HTTP ${res.status}`);
    const type = res.headers.get("Content-Type") ?? "";
    if (stream && type.includes("event-stream") && res.body) {
      let answer = "";
      await forEachLine(res.body, (line) => {
        const payload = dataPayload(line);
        if (payload === null || payload === "[DONE]") return;
        const chunk = parseEventObject(payload) as CompletionChunk | null;
        const piece = chunk?.choices?.[0]?.delta?.content;
        if (typeof piece === "string" && piece !== "") {
          answer += piece;
          options.onDelta?.(stripOkPrefix(answer));
        }
      });
      return finalText(answer);
    }
    const answer = (await res.json()) as CompletionChunk | null;
    const content = answer?.choices?.[0]?.message?.content;
    return finalText(typeof content === "string" ? content : "");
  } catch (e) {
    return assistantUnavailableText(errorText(e));
  }
}

/** Never fails: a failure becomes the unavailable text with its reason. */
export function askLocalAssistant(
  question: string,
  onStatus: ((status: LlmStatus) => void) | undefined,
  options: LocalAskOptions = {},
): Promise<string> {
  return isDesktopShell() ? askHost(question, onStatus, options) : askLmStudio(question, options);
}
