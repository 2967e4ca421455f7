// A user's profile: name, nickname, presence and activity, and a way to write to them.
import { useEffect } from "react";
import { displayNameOf, useChatStore } from "@engine/chatStore";
import { useEscapeLayer } from "@shell/dialogs/escape";
import { useAuthStore } from "@shell/session/session";
import { showToast } from "@shell/dialogs/toast";
import { activityLabel, useActivityStore } from "./activityStore";
import { Avatar } from "./Avatar";
import { nameColorOf } from "./nameColor";

export function ProfileDialog({ userId, onClose }: { userId: string; onClose(): void }) {
  const user = useChatStore((s) => s.users[userId]);
  const presence = useChatStore((s) => s.presence[userId]);
  const activity = useActivityStore((s) => s.byUser[userId]);
  const isMe = useAuthStore((s) => s.userId === userId);

  useEffect(() => {
    void useChatStore
      .getState()
      .ensureUser(userId)
      .catch(() => undefined);
  }, [userId]);

  useEscapeLayer(true, onClose);

  const write = () => {
    onClose();
    const chat = useChatStore.getState();
    chat.setFriendsOpen(false);
    chat.openDm(userId).catch(() => showToast("Не удалось открыть беседу", "error"));
  };
  const online = presence !== undefined && presence !== "offline";
  const label = activityLabel(activity) ?? (online ? "В сети" : "Не в сети");

  return (
    <div className="tv-modal-backdrop" onClick={onClose}>
      <div
        className="tv-modal tv-profile"
        role="dialog"
        aria-modal="true"
        aria-label="Профиль"
        data-testid="profile-dialog"
        onClick={(e) => e.stopPropagation()}
      >
        <div className="tv-profile-head">
          <Avatar user={user} id={userId} size={64} dot={online} />
          <div>
            <h2 style={{ color: nameColorOf(user) ?? undefined }}>
              {displayNameOf(user) || userId.slice(0, 8)}
            </h2>
            {user?.username && <p className="tv-muted">{`@${user.username}`}</p>}
            <p>{label}</p>
          </div>
        </div>
        <div className="tv-modal-buttons">
          {!isMe && (
            <button type="button" className="tv-btn tv-btn-accent" onClick={write}>
              Написать
            </button>
          )}
          <button type="button" className="tv-btn" onClick={onClose}>
            Закрыть
          </button>
        </div>
      </div>
    </div>
  );
}
