// The open conversation's pinned messages.
import { Pin, X } from "lucide-react";
import { useChatStore } from "@engine/chatStore";
import { pinsWithMessages, useMessageLog } from "@engine/messages";

export function PinsPanel() {
  const open = useChatStore((s) => s.showPins);
  const ch = useChatStore((s) => (s.view === "dms" ? s.selectedDmId : s.selectedChannelId));
  useMessageLog((s) => (ch ? s.pins[ch] : undefined));
  if (!open) return null;
  const pins = ch ? pinsWithMessages(ch) : [];
  return (
    <aside className="tv-pins" aria-label="Закреплённые" data-testid="pins-panel">
      <header className="tv-thread-head">
        <Pin size={16} aria-hidden="true" />
        <strong className="tv-grow">Закреплённые</strong>
        <button
          type="button"
          className="tv-icon-btn"
          title="Закрыть"
          onClick={() => useChatStore.getState().setShowPins(false)}
        >
          <X size={16} />
        </button>
      </header>
      {pins.length === 0 ? (
        <p className="tv-muted">В этом канале нет закреплённых сообщений.</p>
      ) : (
        <ul className="tv-list">
          {pins.map((p) => (
            <li key={p.message_id} className="tv-card" data-i18n-skip="">
              {p.message?.content ?? p.message_id}
            </li>
          ))}
        </ul>
      )}
    </aside>
  );
}
