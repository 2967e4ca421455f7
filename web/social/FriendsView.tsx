// The friends page: friends with their presence, requests, and finding someone by nickname.
import { useEffect, useState } from "react";
import { displayNameOf, useChatStore } from "@engine/chatStore";
import type { UserRecord } from "@shell/session/session";
import { showToast } from "@shell/dialogs/toast";
import { openProfile } from "./activityStore";
import { Avatar } from "./Avatar";
import { useFriendsStore, loadFriends, type FriendEntry } from "./friendsStore";
import { useFriendsTabStore, type FriendsTab } from "./friendsTab";
import { UserSearchPicker } from "./UserSearchPicker";

const TABS: { id: FriendsTab; label: string }[] = [
  { id: "friends", label: "Друзья" },
  { id: "requests", label: "Заявки" },
  { id: "add", label: "Добавить" },
];

function writeTo(user: UserRecord): void {
  const chat = useChatStore.getState();
  chat
    .openDm(user.id)
    .then(() => useChatStore.getState().setFriendsOpen(false))
    .catch(() => showToast("Не удалось открыть беседу", "error"));
}

function FriendRow({ entry, hint }: { entry: FriendEntry; hint?: string }) {
  const presence = useChatStore((s) => s.presence[entry.user.id]);
  const user = useChatStore((s) => s.users[entry.user.id]) ?? entry.user;
  const online = presence !== undefined && presence !== "offline";
  return (
    <li className="tv-list-row">
      <button type="button" className="tv-plain" onClick={() => openProfile(user.id)}>
        <Avatar user={user} size={32} dot={online} />
      </button>
      <span className="tv-grow">
        <strong>{displayNameOf(user)}</strong>
        <span className="tv-muted">{hint ?? (online ? " · в сети" : " · не в сети")}</span>
      </span>
      <button type="button" className="tv-btn" onClick={() => writeTo(user)}>
        Написать
      </button>
    </li>
  );
}

export function FriendsView() {
  const initial = useFriendsTabStore((s) => s.tab);
  const [tab, setTab] = useState<FriendsTab>(initial);
  const { friends, incoming, outgoing, loaded } = useFriendsStore();

  useEffect(() => setTab(initial), [initial]);
  useEffect(() => {
    const onTab = (e: Event) => {
      const t = (e as CustomEvent<FriendsTab>).detail;
      if (t === "friends" || t === "requests" || t === "add") setTab(t);
    };
    window.addEventListener("tv-friends-tab", onTab);
    return () => window.removeEventListener("tv-friends-tab", onTab);
  }, []);
  useEffect(() => {
    loadFriends().catch(() => undefined);
  }, []);

  return (
    <section className="tv-page" data-testid="friends-view">
      <header className="tv-tabs">
        {TABS.map((t) => (
          <button
            key={t.id}
            type="button"
            className={`tv-tab${tab === t.id ? " tv-tab-on" : ""}`}
            onClick={() => setTab(t.id)}
          >
            {t.label}
            {t.id === "requests" && incoming.length > 0 && (
              <span className="tv-badge">{incoming.length}</span>
            )}
          </button>
        ))}
      </header>
      {tab === "friends" &&
        (loaded && friends.length === 0 ? (
          <p className="tv-muted">Пока нет друзей. Найдите их во вкладке «Добавить».</p>
        ) : (
          <ul className="tv-list">
            {friends.map((f) => (
              <FriendRow key={f.user.id} entry={f} />
            ))}
          </ul>
        ))}
      {tab === "requests" &&
        (incoming.length + outgoing.length === 0 ? (
          <p className="tv-muted">Заявок нет</p>
        ) : (
          <ul className="tv-list">
            {incoming.map((f) => (
              <FriendRow key={`in-${f.user.id}`} entry={f} hint=" · хочет дружить" />
            ))}
            {outgoing.map((f) => (
              <FriendRow key={`out-${f.user.id}`} entry={f} hint=" · заявка отправлена" />
            ))}
          </ul>
        ))}
      {tab === "add" && (
        <UserSearchPicker
          actionLabel="Написать"
          autoFocus
          onPick={writeTo}
          testId="friend-search"
        />
      )}
    </section>
  );
}
