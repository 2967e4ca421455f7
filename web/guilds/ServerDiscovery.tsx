// The public server discovery page.
import { useEffect, useState } from "react";
import { useChatStore } from "@engine/chatStore";
import { closeDiscover } from "@shell/navigation/discover";
import { showToast } from "@shell/dialogs/toast";
import { joinPublicGuild, listDiscoverableGuilds, type DiscoverableGuild } from "./discovery";
import { GuildIcon } from "./GuildIcon";

const SEARCH_DELAY_MS = 300;

export function ServerDiscovery() {
  const [query, setQuery] = useState("");
  const [list, setList] = useState<DiscoverableGuild[] | null>(null);
  const [busy, setBusy] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    const t = setTimeout(
      () => {
        listDiscoverableGuilds(query.trim(), 30)
          .then((l) => live && setList(l))
          .catch(() => live && setList([]));
      },
      query ? SEARCH_DELAY_MS : 0,
    );
    return () => {
      live = false;
      clearTimeout(t);
    };
  }, [query]);

  const open = async (g: DiscoverableGuild) => {
    setBusy(g.id);
    try {
      if (!g.joined) await joinPublicGuild(g.id);
      const chat = useChatStore.getState();
      await chat.refreshGuilds().catch(() => undefined);
      closeDiscover();
      chat.setFriendsOpen(false);
      await useChatStore.getState().selectGuild(g.id);
    } catch {
      showToast("Не удалось вступить на сервер", "error");
    } finally {
      setBusy(null);
    }
  };

  return (
    <section className="tv-page" data-testid="server-discovery">
      <h2>Обзор серверов</h2>
      <input
        className="tv-input"
        value={query}
        placeholder="Игра, тема или название"
        onChange={(e) => setQuery(e.target.value)}
      />
      {list === null ? (
        <p className="tv-muted">Загрузка…</p>
      ) : list.length === 0 ? (
        <p className="tv-muted">Ничего не нашли</p>
      ) : (
        <ul className="tv-list">
          {list.map((g) => (
            <li key={g.id} className="tv-list-row tv-card">
              <GuildIcon guild={g} size={40} />
              <span className="tv-grow">
                <strong>{g.name}</strong>
                {g.discovery_description && (
                  <span className="tv-muted tv-small tv-block">{g.discovery_description}</span>
                )}
                <span className="tv-muted tv-small">{`Участников: ${g.member_count ?? 0}`}</span>
              </span>
              <button
                type="button"
                className="tv-btn tv-btn-accent"
                disabled={busy === g.id}
                onClick={() => void open(g)}
              >
                {busy === g.id ? "…" : g.joined ? "Открыть" : "Вступить"}
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
