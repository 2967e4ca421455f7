// The DM view without a selected DM: the friends row, the DMs with their counters, and
// writing to someone new.
import { BellOff, Plus, Users } from "lucide-react";
import { useState } from "react";
import { useShallow } from "zustand/react/shallow";
import { useChatStore } from "@engine/chatStore";
import { Avatar } from "@social/Avatar";
import { useFriendsStore } from "@social/friendsStore";
import { nameColorOf } from "@social/nameColor";
import { UserSearchPicker } from "@social/UserSearchPicker";
import { openFriends } from "../navigation/navigation";
import { notificationLevel } from "../notifications/notifications";
import { useAuthStore } from "../session/session";
import { useSettingsStore } from "../settings/settings";
import { badgeText, dmRow, sortDmRows } from "./narrowRules";

export function MobileDmList() {
  const { dms, users, unread, mentions } = useChatStore(
    useShallow((s) => ({
      dms: s.dms,
      users: s.users,
      unread: s.unreadByChannel,
      mentions: s.mentionsByChannel,
    })),
  );
  // Levels live in the settings; reading them here re-renders the list when they change.
  useSettingsStore((s) => s.channelNotify);
  const ownId = useAuthStore((s) => s.userId);
  const requests = useFriendsStore((s) => s.incoming.length);
  const [picking, setPicking] = useState(false);

  const rows = sortDmRows(
    dms.map((dm) =>
      dmRow(
        dm,
        users,
        ownId,
        { unread: unread[dm.id] ?? 0, mentions: mentions[dm.id] ?? 0 },
        notificationLevel(dm.id, null),
      ),
    ),
  );

  return (
    <section className="tv-mdm" data-testid="mobile-dm-list">
      <header className="tv-mdm-head">
        <h2>Диалоги</h2>
        <button
          type="button"
          className="tv-btn tv-btn-accent"
          aria-pressed={picking}
          onClick={() => setPicking((v) => !v)}
        >
          <Plus size={14} aria-hidden="true" /> Написать
        </button>
      </header>
      {picking && (
        <UserSearchPicker
          actionLabel="Написать"
          autoFocus
          testId="mobile-dm-picker"
          onPick={(u) => {
            setPicking(false);
            useChatStore
              .getState()
              .openDm(u.id)
              .catch((e: unknown) => console.warn("open dm", e));
          }}
        />
      )}
      <button
        type="button"
        className="tv-mdm-row"
        onClick={() => openFriends(requests > 0 ? "requests" : "friends")}
      >
        <span className="tv-mdm-icon" aria-hidden="true">
          <Users size={18} />
        </span>
        <span className="tv-mdm-text">
          <span className="tv-mdm-name">Друзья</span>
          <span className="tv-mdm-caption">
            {requests > 0 ? `Заявки в друзья: ${requests}` : "Список друзей и добавление по нику"}
          </span>
        </span>
        {requests > 0 && <span className="tv-nbadge">{badgeText(requests)}</span>}
      </button>
      {rows.length === 0 ? (
        <p className="tv-mdm-empty">
          <span aria-hidden="true">💬</span>
          <span>Пока нет диалогов. Нажмите «Написать» и найдите друга по нику.</span>
        </p>
      ) : (
        <ul className="tv-mdm-list">
          {rows.map((row) => {
            const other = row.other ? users[row.other] : undefined;
            const color = row.group ? null : nameColorOf(other);
            return (
              <li key={row.id}>
                <button
                  type="button"
                  className={`tv-mdm-row${row.muted ? " tv-mdm-muted" : ""}`}
                  data-dm={row.id}
                  onClick={() =>
                    useChatStore
                      .getState()
                      .selectDm(row.id)
                      .catch((e: unknown) => console.warn("dm", e))
                  }
                >
                  {row.group ? (
                    <span className="tv-mdm-icon" aria-hidden="true">
                      <Users size={18} />
                    </span>
                  ) : (
                    <Avatar user={other} id={row.other ?? row.id} name={row.name} size={36} />
                  )}
                  <span className="tv-mdm-text">
                    <span
                      className={`tv-mdm-name${row.bold ? " tv-mdm-bold" : ""}`}
                      style={color ? { color } : undefined}
                    >
                      {row.name}
                    </span>
                    <span className="tv-mdm-caption">{row.caption}</span>
                  </span>
                  {row.muted && <BellOff size={14} aria-label="Без уведомлений" />}
                  {row.badge && <span className="tv-nbadge">{row.badge}</span>}
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
