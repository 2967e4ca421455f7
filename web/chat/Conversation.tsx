// A conversation's messages and its composer, shared by the chat view, the thread panel and
// the mini window.
import { SendHorizontal } from "lucide-react";
import {
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type FormEvent,
  type KeyboardEvent,
} from "react";
import { renderMessageText } from "./renderMessageText";
import { warmUpOnAskTyping } from "@assistant/startup";
import { displayNameOf, useChatStore } from "@engine/chatStore";
import { p2pSendChat, useChannelMessages, type ChatMessage } from "@engine/messages";
import { localeTag } from "@shell/translator/i18n";
import { showToast } from "@shell/dialogs/toast";
import { openProfile } from "@social/activityStore";
import { Avatar } from "@social/Avatar";
import { nameColorOf } from "@social/nameColor";

function timeOf(m: ChatMessage): string {
  return new Date(m.at).toLocaleTimeString(localeTag(), { hour: "2-digit", minute: "2-digit" });
}

function MessageRow({ m, compact }: { m: ChatMessage; compact: boolean }) {
  const user = useChatStore((s) => s.users[m.author_id]);
  const name = displayNameOf(user) || m.author_name || m.author_id.slice(0, 8);
  return (
    <li className={`tv-msg${compact ? " tv-msg-compact" : ""}`} data-testid="message">
      {!compact && (
        <button type="button" className="tv-plain" onClick={() => openProfile(m.author_id)}>
          <Avatar user={user} id={m.author_id} name={name} size={36} />
        </button>
      )}
      <div className="tv-msg-body">
        {!compact && (
          <div className="tv-msg-head">
            <strong style={{ color: nameColorOf(user) ?? undefined }}>{name}</strong>
            <time className="tv-muted tv-small" dateTime={m.created_at}>
              {timeOf(m)}
            </time>
          </div>
        )}
        <div className={`tv-msg-text${m.delivered === false ? " tv-msg-pending" : ""}`}>
          <span data-i18n-skip="" data-testid="message-text">
            {renderMessageText(m.content, { bigEmoji: true })}
          </span>
          {m.edited && <span className="tv-muted tv-small"> (изменено)</span>}
        </div>
      </div>
    </li>
  );
}

const GROUP_MS = 5 * 60 * 1000;

export function MessageList({ ch, limit }: { ch: string; limit?: number }) {
  const all = useChannelMessages(ch);
  const messages = limit ? all.slice(-limit) : all;
  const end = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    end.current?.scrollIntoView?.({ block: "end" });
  }, [messages.length, ch]);
  if (messages.length === 0) {
    return <p className="tv-chat-empty tv-muted">Здесь пока нет сообщений. Напишите первым!</p>;
  }
  return (
    <div className="tv-messages">
      <ul data-testid="message-list">
        {messages.map((m, i) => {
          const prev = messages[i - 1];
          const compact = !!prev && prev.author_id === m.author_id && m.at - prev.at < GROUP_MS;
          return <MessageRow key={m.id} m={m} compact={compact} />;
        })}
      </ul>
      <div ref={end} />
    </div>
  );
}

export function Composer({ ch, placeholder }: { ch: string; placeholder: string }) {
  const [text, setText] = useState("");
  const [busy, setBusy] = useState(false);
  const field = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    setText("");
  }, [ch]);

  const send = async (e?: FormEvent) => {
    e?.preventDefault();
    const value = text.trim();
    if (!value || busy) return;
    setBusy(true);
    setText("");
    try {
      await p2pSendChat(ch, value);
    } catch {
      setText(value);
      showToast("Не удалось отправить сообщение", "error");
    } finally {
      setBusy(false);
      field.current?.focus();
    }
  };
  const onKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      void send();
    }
  };
  return (
    <form className="tv-composer" onSubmit={(e) => void send(e)}>
      <textarea
        ref={field}
        className="tv-composer-field"
        rows={1}
        value={text}
        placeholder={placeholder}
        aria-label={placeholder}
        data-testid="composer"
        onChange={(e) => {
          warmUpOnAskTyping(text, e.target.value);
          setText(e.target.value);
        }}
        onKeyDown={onKey}
      />
      <button
        type="submit"
        className="tv-icon-btn"
        title="Отправить"
        disabled={!text.trim() || busy}
      >
        <SendHorizontal size={18} />
      </button>
    </form>
  );
}
