// The member side panel: the guild's members (or the DM's), online ones first.
import { useEffect } from "react";
import { displayNameOf, useChatStore } from "@engine/chatStore";
import type { UserRecord } from "@shell/session/session";
import { activityLabel, openProfile, useActivityStore } from "@social/activityStore";
import { Avatar } from "@social/Avatar";
import { nameColorOf } from "@social/nameColor";
import { loadGuildMembers, useGuildMembersStore } from "./memberStore";

function MemberRow({ user }: { user: UserRecord }) {
  const presence = useChatStore((s) => s.presence[user.id]);
  const cached = useChatStore((s) => s.users[user.id]) ?? user;
  const activity = useActivityStore((s) => s.byUser[user.id]);
  const online = presence !== undefined && presence !== "offline";
  const label = activityLabel(activity);
  return (
    <li>
      <button
        type="button"
        className={`tv-member${online ? "" : " tv-member-off"}`}
        onClick={() => openProfile(user.id)}
      >
        <Avatar user={cached} size={30} dot={online} />
        <span className="tv-grow tv-member-text">
          <span className="tv-truncate" style={{ color: nameColorOf(cached) ?? undefined }}>
            {displayNameOf(cached) || user.id.slice(0, 8)}
          </span>
          {label && <span className="tv-truncate tv-muted tv-small">{label}</span>}
        </span>
      </button>
    </li>
  );
}

export function MemberList() {
  const open = useChatStore((s) => s.membersOpen);
  const view = useChatStore((s) => s.view);
  const guildId = useChatStore((s) => s.selectedGuildId);
  const dm = useChatStore((s) => s.dms.find((d) => d.id === s.selectedDmId));
  const users = useChatStore((s) => s.users);
  const presence = useChatStore((s) => s.presence);
  const members = useGuildMembersStore((s) => (guildId ? s.byGuild[guildId] : undefined));

  useEffect(() => {
    if (open && view === "guild" && guildId && !members) void loadGuildMembers(guildId);
  }, [open, view, guildId, members]);

  if (!open) return null;
  const list: UserRecord[] =
    view === "dms"
      ? (dm?.member_ids ?? []).map((id) => users[id] ?? { id })
      : (members ?? []).map((m) => m.user);
  const isOnline = (u: UserRecord) => presence[u.id] !== undefined && presence[u.id] !== "offline";
  const online = list.filter(isOnline);
  const offline = list.filter((u) => !isOnline(u));
  return (
    <aside className="tv-members" aria-label="Участники" data-testid="member-list">
      {online.length > 0 && <p className="tv-category">{`В сети — ${online.length}`}</p>}
      <ul>
        {online.map((u) => (
          <MemberRow key={u.id} user={u} />
        ))}
      </ul>
      {offline.length > 0 && <p className="tv-category">{`Не в сети — ${offline.length}`}</p>}
      <ul>
        {offline.map((u) => (
          <MemberRow key={u.id} user={u} />
        ))}
      </ul>
    </aside>
  );
}
