// The selected conversation's pane, the forum view and the open thread's panel.
import { MessagesSquare, X } from "lucide-react";
import { useEffect, useState } from "react";
import { useChatStore } from "@engine/chatStore";
import { useCollapseOverlays } from "@shell/navigation/navigation";
import { Composer, MessageList } from "./Conversation";

function useOpenConversation(): { id: string | null; placeholder: string } {
  const view = useChatStore((s) => s.view);
  const dmId = useChatStore((s) => s.selectedDmId);
  const channel = useChatStore((s) => s.channels.find((c) => c.id === s.selectedChannelId));
  const dm = useChatStore((s) => s.dms.find((d) => d.id === s.selectedDmId));
  if (view === "dms") {
    return {
      id: dmId,
      placeholder: dm?.name ? `Написать ${dm.name}` : "Написать сообщение",
    };
  }
  return {
    id: channel?.id ?? null,
    placeholder: channel ? `Написать в #${channel.name}` : "Написать сообщение",
  };
}

export function ChatView() {
  const { id, placeholder } = useOpenConversation();
  const view = useChatStore((s) => s.view);
  const [safety, setSafety] = useState(false);

  useEffect(() => setSafety(false), [id]);
  useEffect(() => {
    const open = () => {
      if (useChatStore.getState().view === "dms") setSafety(true);
    };
    window.addEventListener("tv-open-safety", open);
    return () => window.removeEventListener("tv-open-safety", open);
  }, []);
  useCollapseOverlays(() => setSafety(false), safety);

  if (!id) {
    return (
      <section className="tv-chat tv-chat-none" data-testid="chat-view">
        <p className="tv-muted">
          {view === "dms" ? "Выберите беседу слева" : "Выберите канал слева"}
        </p>
      </section>
    );
  }
  return (
    <section className="tv-chat" data-testid="chat-view">
      {safety && (
        <div className="tv-safety" role="dialog" aria-label="Проверка безопасности">
          <strong className="tv-grow">Проверка безопасности</strong>
          <span className="tv-muted">Ключи шифрования этой беседы ещё не получены.</span>
          <button
            type="button"
            className="tv-icon-btn"
            title="Закрыть"
            onClick={() => setSafety(false)}
          >
            <X size={14} />
          </button>
        </div>
      )}
      <MessageList ch={id} />
      <Composer ch={id} placeholder={placeholder} />
    </section>
  );
}

export function ForumView() {
  const channel = useChatStore((s) => s.channels.find((c) => c.id === s.selectedChannelId));
  if (!channel) return <ChatView />;
  return (
    <section className="tv-chat tv-forum" data-testid="forum-view">
      <header className="tv-forum-head">
        <strong>{`Форум · ${channel.name}`}</strong>
        {channel.topic && <span className="tv-muted">{channel.topic}</span>}
      </header>
      <MessageList ch={channel.id} />
      <Composer ch={channel.id} placeholder="Новая публикация" />
    </section>
  );
}

export function ThreadPanel() {
  const thread = useChatStore((s) => s.thread);
  if (!thread) return null;
  return (
    <aside className="tv-thread" data-testid="thread-panel">
      <header className="tv-thread-head">
        <MessagesSquare size={16} aria-hidden="true" />
        <strong className="tv-grow tv-truncate">{thread.name || "Тред"}</strong>
        <button
          type="button"
          className="tv-icon-btn"
          title="Закрыть тред"
          onClick={() => useChatStore.getState().setThread(null)}
        >
          <X size={16} />
        </button>
      </header>
      <MessageList ch={thread.id} />
      <Composer ch={thread.id} placeholder="Ответить в треде" />
    </aside>
  );
}
