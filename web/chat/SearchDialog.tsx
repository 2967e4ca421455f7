// Searching the messages this device holds; a hit opens its conversation.
import { useEffect, useMemo, useState } from "react";
import { displayNameOf, findChannel, useChatStore } from "@engine/chatStore";
import { channelMessages, useMessageLog } from "@engine/messages";
import { useEscapeLayer } from "@shell/dialogs/escape";
import { openChatFromNotification } from "@shell/notifications/notifications";

export function SearchDialog() {
  const open = useChatStore((s) => s.showSearch);
  const [query, setQuery] = useState("");
  const logs = useMessageLog((s) => s.logs);
  const users = useChatStore((s) => s.users);

  useEffect(() => {
    if (!open) return;
    setQuery("");
  }, [open]);
  useEscapeLayer(open, () => useChatStore.getState().setShowSearch(false));

  const hits = useMemo(() => {
    const q = query.trim().toLowerCase();
    if (q.length < 2) return [];
    return Object.keys(logs)
      .flatMap((ch) => channelMessages(ch))
      .filter((m) => m.content.toLowerCase().includes(q))
      .sort((a, b) => b.at - a.at)
      .slice(0, 30);
  }, [logs, query]);

  if (!open) return null;
  const close = () => useChatStore.getState().setShowSearch(false);
  return (
    <div className="tv-modal-backdrop" onClick={close}>
      <div
        className="tv-modal tv-search"
        role="dialog"
        aria-label="Поиск сообщений"
        data-testid="search-dialog"
        onClick={(e) => e.stopPropagation()}
      >
        <input
          className="tv-input"
          autoFocus
          value={query}
          placeholder="Поиск сообщений"
          onChange={(e) => setQuery(e.target.value)}
        />
        {query.trim().length >= 2 && hits.length === 0 && (
          <p className="tv-muted">Ничего не нашли</p>
        )}
        <ul className="tv-list">
          {hits.map((m) => (
            <li key={`${m.channel_id}-${m.id}`}>
              <button
                type="button"
                className="tv-list-row tv-plain"
                onClick={() => {
                  close();
                  void openChatFromNotification(m.channel_id);
                }}
              >
                <span className="tv-muted tv-small">
                  {findChannel(m.channel_id)?.name ? `#${findChannel(m.channel_id)?.name}` : "ЛС"}
                </span>
                <strong>{displayNameOf(users[m.author_id]) || m.author_name}</strong>
                <span className="tv-truncate tv-grow" data-i18n-skip="">
                  {m.content}
                </span>
              </button>
            </li>
          ))}
        </ul>
      </div>
    </div>
  );
}
