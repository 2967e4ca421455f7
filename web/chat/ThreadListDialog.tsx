// A channel's thread list; opening one shows it in the thread panel.
import { MessagesSquare } from "lucide-react";
import { useEffect, useState } from "react";
import { findChannel, useChatStore, type ThreadRecord } from "@engine/chatStore";
import { Modal } from "@guilds/Modal";
import { api } from "@shell/session/api";
import { useThreadStore } from "./threadStore";

export function ThreadListDialog() {
  const channelId = useThreadStore((s) => s.listFor);
  const [threads, setThreads] = useState<ThreadRecord[] | null>(null);
  useEffect(() => {
    if (!channelId) return;
    let live = true;
    setThreads(null);
    api
      .get<ThreadRecord[]>(`/api/v1/channels/${encodeURIComponent(channelId)}/threads`)
      .then((list) => live && setThreads(Array.isArray(list) ? list : []))
      .catch(() => live && setThreads([]));
    return () => {
      live = false;
    };
  }, [channelId]);
  if (!channelId) return null;
  const close = () => useThreadStore.getState().setListFor(null);
  return (
    <Modal
      title={`Треды · #${findChannel(channelId)?.name ?? ""}`}
      onClose={close}
      testId="thread-list"
    >
      {threads === null ? (
        <p className="tv-muted">Загрузка…</p>
      ) : threads.length === 0 ? (
        <p className="tv-muted">В этом канале пока нет тредов.</p>
      ) : (
        <ul className="tv-list">
          {threads.map((t) => (
            <li key={t.id}>
              <button
                type="button"
                className="tv-channel"
                onClick={() => {
                  close();
                  useChatStore.getState().setThread({ ...t, channel_id: channelId });
                }}
              >
                <MessagesSquare size={16} aria-hidden="true" />
                <span className="tv-truncate">{t.name || "Тред"}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </Modal>
  );
}
