// Finds a user by nickname and hands the chosen one to the caller.
import { useEffect, useState } from "react";
import { api } from "@shell/session/api";
import type { UserRecord } from "@shell/session/session";
import { Avatar } from "./Avatar";

const SEARCH_DELAY_MS = 250;

export function UserSearchPicker({
  actionLabel,
  autoFocus,
  onPick,
  testId,
}: {
  actionLabel: string;
  autoFocus?: boolean;
  onPick(user: UserRecord): void;
  testId?: string;
}) {
  const [query, setQuery] = useState("");
  const [found, setFound] = useState<UserRecord[]>([]);
  const [searched, setSearched] = useState(false);

  useEffect(() => {
    const q = query.trim();
    if (q.length < 2) {
      setFound([]);
      setSearched(false);
      return;
    }
    let live = true;
    const timer = setTimeout(() => {
      api
        .get<UserRecord[]>(`/api/v1/users/search?q=${encodeURIComponent(q)}&limit=10`)
        .then((list) => {
          if (!live) return;
          setFound(Array.isArray(list) ? list : []);
          setSearched(true);
        })
        .catch(() => {
          if (!live) return;
          setFound([]);
          setSearched(true);
        });
    }, SEARCH_DELAY_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [query]);

  return (
    <div className="tv-user-search" data-testid={testId}>
      <input
        className="tv-input"
        value={query}
        autoFocus={autoFocus}
        placeholder="Никнейм"
        onChange={(e) => setQuery(e.target.value)}
      />
      {searched && found.length === 0 && <p className="tv-muted">Никого не нашли</p>}
      <ul className="tv-list">
        {found.map((u) => (
          <li key={u.id} className="tv-list-row">
            <Avatar user={u} size={28} />
            <span className="tv-grow">
              <strong>{u.display_name || u.username}</strong>
              {u.username && <span className="tv-muted">{` @${u.username}`}</span>}
            </span>
            <button type="button" className="tv-btn" onClick={() => onPick(u)}>
              {actionLabel}
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}
