// The guild rail: home, the DMs, the user's guilds (in their folders), adding and finding one.
import { ChevronDown, ChevronRight, Compass, House, MessageCircle, Plus } from "lucide-react";
import { useChatStore, type GuildRecord } from "@engine/chatStore";
import { sumCountsExcept } from "@shell/notifications/counts";
import { closeDiscover, openDiscover, useDiscover } from "@shell/navigation/discover";
import { closeHub, useHub } from "@shell/navigation/hub";
import { goHomeBoard, openFriends } from "@shell/navigation/navigation";
import { useSettingsStore } from "@shell/settings/settings";
import { toggleFolder } from "./folders";
import { GuildIcon } from "./GuildIcon";

function openGuild(id: string): void {
  closeHub();
  closeDiscover();
  const chat = useChatStore.getState();
  chat.setFriendsOpen(false);
  chat.selectGuild(id).catch((e: unknown) => console.warn("guild", id, e));
}

function openDms(): void {
  closeHub();
  closeDiscover();
  const chat = useChatStore.getState();
  if (!chat.selectedDmId) {
    openFriends();
    return;
  }
  chat.setFriendsOpen(false);
  void chat.setView("dms");
}

function GuildButton({ guild }: { guild: GuildRecord }) {
  const active = useChatStore((s) => s.view === "guild" && s.selectedGuildId === guild.id);
  const hubShown = useHub((s) => s.page !== null);
  const discoverShown = useDiscover((s) => s.open);
  const pageShown = hubShown || discoverShown;
  const counts = useChatStore((s) => {
    const ids = (s.readyGuilds[guild.id]?.channels ?? []).map((c) => c.id);
    let unread = 0;
    let mentions = 0;
    for (const id of ids) {
      unread += s.unreadByChannel[id] ?? 0;
      mentions += s.mentionsByChannel[id] ?? 0;
    }
    return `${unread}:${mentions}`;
  });
  const [unread, mentions] = counts.split(":").map(Number) as [number, number];
  const on = active && !pageShown;
  return (
    <button
      type="button"
      className={`tv-rail-btn${on ? " tv-rail-on" : ""}${unread > 0 ? " tv-rail-unread" : ""}`}
      title={guild.name}
      aria-pressed={on}
      data-testid="guild-button"
      onClick={() => openGuild(guild.id)}
    >
      <GuildIcon guild={guild} size={44} />
      {mentions > 0 && <span className="tv-badge tv-rail-badge">{mentions}</span>}
    </button>
  );
}

export function GuildRail() {
  const guilds = useChatStore((s) => s.guilds);
  const folders = useSettingsStore((s) => s.guildFolders);
  const homeOn = useHub((s) => s.page === "home");
  const dmsOn = useChatStore((s) => s.view === "dms");
  const dmBadge = useChatStore((s) => {
    const dmIds = new Set(s.dms.map((d) => d.id));
    const pick = (m: Record<string, number>) =>
      Object.fromEntries(Object.entries(m).filter(([id]) => dmIds.has(id)));
    const open = s.view === "dms" && s.selectedDmId ? [s.selectedDmId] : [];
    return sumCountsExcept(
      pick(s.unreadByChannel),
      open,
      sumCountsExcept(pick(s.mentionsByChannel), open),
    );
  });

  const inFolders = new Set(folders.flatMap((f) => f.guildIds));
  const byId = new Map(guilds.map((g) => [g.id, g]));

  return (
    <nav className="tv-rail" aria-label="Серверы" data-testid="guild-rail">
      <button
        type="button"
        className={`tv-rail-btn tv-rail-home${homeOn ? " tv-rail-on" : ""}`}
        title="Главная: кто в эфире, что нового, упоминания"
        onClick={() => goHomeBoard()}
        data-testid="home-button"
      >
        <House size={22} />
      </button>
      <button
        type="button"
        className={`tv-rail-btn${dmsOn && !homeOn ? " tv-rail-on" : ""}`}
        title="Личные сообщения"
        onClick={openDms}
        data-testid="dms-button"
      >
        <MessageCircle size={22} />
        {dmBadge > 0 && (
          <span className="tv-badge tv-rail-badge">{dmBadge > 99 ? "99+" : dmBadge}</span>
        )}
      </button>
      <hr className="tv-rail-sep" />
      {folders.map((f) => (
        <div key={f.id} className="tv-rail-folder" style={{ borderColor: f.color }}>
          <button
            type="button"
            className="tv-rail-btn tv-rail-folder-btn"
            title={f.name}
            style={{ color: f.color }}
            onClick={() => toggleFolder(f.id)}
          >
            {f.open ? <ChevronDown size={18} /> : <ChevronRight size={18} />}
          </button>
          {f.open &&
            f.guildIds.map((id) => {
              const g = byId.get(id);
              return g ? <GuildButton key={id} guild={g} /> : null;
            })}
        </div>
      ))}
      {guilds
        .filter((g) => !inFolders.has(g.id))
        .map((g) => (
          <GuildButton key={g.id} guild={g} />
        ))}
      <button
        type="button"
        className="tv-rail-btn tv-rail-action"
        title="Добавить сервер"
        onClick={() => useChatStore.getState().setShowJoinModal(true)}
      >
        <Plus size={22} />
      </button>
      <button
        type="button"
        className="tv-rail-btn tv-rail-action"
        title="Обзор серверов"
        onClick={openDiscover}
      >
        <Compass size={22} />
      </button>
    </nav>
  );
}
