// "!tovrin" in a chat: the question and the answer become local-only messages of the
// channel on this device, never signed, sent to peers or posted to the mailbox. The answer
// goes through the placeholder, status texts and throttled streaming edits to the final text.
import { askAssistant } from "./askAssistant";
import { chatEngine, TOVRIN_BOT_USER, type ChatMessage } from "./chatPort";
import { buildAssistantContext } from "./context";
import { assistantEnabled } from "./mode";
import { assistantStatusText } from "./status";
import { ASSISTANT_OFF_TEXT, THINKING_TEXT } from "./texts";

export const CHAT_TEXT_MAX = 8000;
export const STREAM_EDIT_MIN_MS = 250;
const STREAM_CURSOR = " ▍";

export class ChatAskError extends Error {
  readonly code = "NOT_SIGNED_IN" as const;
  constructor() {
    super("no user is signed in");
    this.name = "ChatAskError";
  }
}

/**
 * Records the question and the answer's placeholder and returns the question message at
 * once; the answer fills in later. The chat engine's send hands over every text that
 * matches ASK_COMMAND_RE to this instead of sending it.
 */
export function runChatAsk(
  channelId: string,
  text: string,
  replyToId?: string | null,
): ChatMessage {
  const engine = chatEngine();
  const questionId = engine.newMessageId();
  const created = engine.createOp(
    channelId,
    "msg",
    questionId,
    { text: text.slice(0, CHAT_TEXT_MAX), reply: replyToId ?? null },
    true,
  );
  if (created === undefined) throw new ChatAskError();
  engine.cacheUser(TOVRIN_BOT_USER);
  const question = engine.channelMessages(channelId).find((m) => m.id === questionId);
  if (!question) throw new ChatAskError();

  const bot = { a: TOVRIN_BOT_USER.id, bot: true, reply: questionId };
  if (!assistantEnabled()) {
    engine.createOp(
      channelId,
      "msg",
      engine.newMessageId(),
      { ...bot, text: ASSISTANT_OFF_TEXT },
      true,
    );
    return question;
  }

  const answerId = engine.newMessageId();
  engine.createOp(channelId, "msg", answerId, { ...bot, text: THINKING_TEXT }, true);
  const edit = (t: string) =>
    engine.createOp(channelId, "edit", answerId, { a: TOVRIN_BOT_USER.id, text: t }, true);

  const context = buildAssistantContext(channelId, questionId);
  // After the final answer nothing else may land on the message: late deltas, statuses
  // and a pending streaming edit are all dropped.
  let done = false;
  let latest = "";
  let lastEditAt = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const flush = () => {
    timer = null;
    if (done) return;
    lastEditAt = Date.now();
    edit(latest.slice(0, CHAT_TEXT_MAX - STREAM_CURSOR.length) + STREAM_CURSOR);
  };

  void askAssistant(
    text,
    (status) => {
      if (!done && status.state !== "ready") edit(assistantStatusText(status));
    },
    {
      context,
      onDelta: (answer) => {
        if (done) return;
        latest = answer;
        if (timer === null) {
          timer = setTimeout(flush, Math.max(0, STREAM_EDIT_MIN_MS - (Date.now() - lastEditAt)));
        }
      },
    },
  ).then((answer) => {
    done = true;
    if (timer !== null) clearTimeout(timer);
    timer = null;
    edit(answer.slice(0, CHAT_TEXT_MAX));
  });
  return question;
}
