// The home board's widgets. Every fetch fails quietly into the widget's empty state.
import {
  ArrowRight,
  AtSign,
  CalendarClock,
  Camera,
  Circle,
  Compass,
  Gem,
  Mic,
  Newspaper,
  Radio,
  Users,
  Zap,
} from "lucide-react";
import { useEffect, useMemo, useState, type ReactNode } from "react";
import { displayNameOf, useChatStore } from "@engine/chatStore";
import { useVoicePresenceStore } from "@engine/voicePresenceStore";
import { listMarketItems, type MarketItem } from "@economy/market";
import { MarketItemPreview } from "@economy/MarketItemPreview";
import { joinPublicGuild, listDiscoverableGuilds, type DiscoverableGuild } from "@guilds/discovery";
import { GuildIcon } from "@guilds/GuildIcon";
import { CHANGELOG, compareVersions } from "@settings/changelog";
import {
  activityLabel,
  loadActivities,
  openProfile,
  useActivityStore,
} from "@social/activityStore";
import { Avatar } from "@social/Avatar";
import { loadFriends, useFriendsStore } from "@social/friendsStore";
import { nameColorOf } from "@social/nameColor";
import { voiceJoin } from "@voice/voiceOps";
import { useVoiceStore } from "@voice/voiceStore";
import { api } from "../session/api";
import { APP_VERSION } from "../update/appVersion";
import { openCallView } from "../navigation/callView";
import { closeDiscover, openDiscover } from "../navigation/discover";
import { closeHub } from "../navigation/hub";
import { useHomeTabStore } from "../navigation/layoutStores";
import { openCommunityWizard, openFriends, openMarket } from "../navigation/navigation";
import { useMobileLayout } from "../platform/platform";
import { useSettingsStore } from "../settings/settings";
import { useAuthStore } from "../session/session";
import { showToast } from "../dialogs/toast";
import {
  friendActivityRows,
  liveVoiceEntries,
  recommendGuilds,
  unreadEntries,
  type GuildChannels,
  type LiveEntry,
  type Recommendation,
} from "./homeLogic";

export const PANEL_CLASS = "tv-home-card";

export function HomeSectionHeader({
  icon,
  title,
  hint,
  action,
}: {
  icon?: ReactNode;
  title: string;
  hint?: string;
  action?: ReactNode;
}) {
  return (
    <header className="tv-home-head">
      {icon && <span className="tv-home-icon">{icon}</span>}
      <div className="tv-grow">
        <h3>{title}</h3>
        {hint && <p className="tv-muted tv-small">{hint}</p>}
      </div>
      {action}
    </header>
  );
}

export function HomeEmpty({
  emoji,
  text,
  children,
}: {
  emoji: string;
  text: string;
  children?: ReactNode;
}) {
  return (
    <div className="tv-home-empty" data-testid="home-empty">
      <span className="tv-home-emoji" aria-hidden="true">
        {emoji}
      </span>
      <p className="tv-muted">{text}</p>
      {children}
    </div>
  );
}

function ActionLink({ children, onClick }: { children: ReactNode; onClick(): void }) {
  return (
    <button type="button" className="tv-link-btn" onClick={onClick}>
      {children}
      <ArrowRight size={14} aria-hidden="true" />
    </button>
  );
}

function leavePagesFor(guildId: string): Promise<void> {
  closeHub();
  closeDiscover();
  const chat = useChatStore.getState();
  chat.setFriendsOpen(false);
  if (guildId !== chat.selectedGuildId || chat.view !== "guild") return chat.selectGuild(guildId);
  return Promise.resolve();
}

// ---- who is live ---------------------------------------------------------------------------

function channelLabel(entry: LiveEntry): { channel: string; guild: string | null } {
  const chat = useChatStore.getState();
  const ready = entry.guild_id ? chat.readyGuilds[entry.guild_id] : undefined;
  const channel =
    ready?.channels.find((c) => c.id === entry.channel_id)?.name ??
    chat.channels.find((c) => c.id === entry.channel_id)?.name ??
    "голосовой";
  const guild = entry.guild_id
    ? (chat.guilds.find((g) => g.id === entry.guild_id)?.name ?? ready?.name ?? null)
    : null;
  return { channel, guild };
}

async function joinLive(entry: LiveEntry): Promise<void> {
  if (entry.guild_id) await leavePagesFor(entry.guild_id);
  else {
    closeHub();
    useChatStore.getState().setFriendsOpen(false);
  }
  await openCallView();
  const current = useVoiceStore.getState().channelId;
  if (entry.channel_id && current !== entry.channel_id) {
    await voiceJoin(entry.channel_id, channelLabel(entry).channel, entry.guild_id);
    await openCallView();
  }
}

export function HomeLiveNow() {
  const members = useVoicePresenceStore((s) => s.members);
  const friends = useFriendsStore((s) => s.friends);
  const ownId = useAuthStore((s) => s.userId);
  const users = useChatStore((s) => s.users);
  const myChannel = useVoiceStore((s) => s.channelId);
  const friendIds = useMemo(() => new Set(friends.map((f) => f.user.id)), [friends]);
  const entries = liveVoiceEntries(members, friendIds, ownId);
  const missing = entries
    .map((e) => e.user_id)
    .filter((id) => !users[id])
    .join(",");

  useEffect(() => {
    for (const id of missing ? missing.split(",") : []) {
      void useChatStore
        .getState()
        .ensureUser(id)
        .catch(() => undefined);
    }
  }, [missing]);

  return (
    <section className={PANEL_CLASS} data-testid="home-live">
      <HomeSectionHeader
        icon={<Radio size={16} />}
        title="Сейчас в эфире"
        hint="друзья и люди с ваших серверов в голосе"
      />
      {entries.length === 0 ? (
        <HomeEmpty
          emoji="🎧"
          text="Сейчас никого нет в голосовых каналах. Зайдите первым — друзья увидят вас здесь."
        />
      ) : (
        <ul className="tv-list">
          {entries.map((e) => {
            const user = users[e.user_id];
            const { channel, guild } = channelLabel(e);
            const here = myChannel === e.channel_id;
            return (
              <li key={e.user_id} className="tv-list-row">
                <span className="tv-live-avatar">
                  <Avatar user={user} id={e.user_id} size={32} />
                  <span className={`tv-live-badge${e.streaming ? " tv-live-red" : ""}`}>
                    {e.streaming ? <Circle size={8} fill="currentColor" /> : <Mic size={10} />}
                  </span>
                </span>
                <span className="tv-grow">
                  <strong style={{ color: nameColorOf(user) ?? undefined }}>
                    {displayNameOf(user) || e.user_id.slice(0, 8)}
                  </strong>
                  {e.streaming && <span className="tv-live-tag">live</span>}
                  {e.camera && !e.streaming && <Camera size={12} aria-label="camera" />}
                  <span className="tv-muted tv-small tv-block">
                    {`🔊 ${channel}${guild ? ` · ${guild}` : ""}`}
                  </span>
                </span>
                <button
                  type="button"
                  className="tv-btn"
                  disabled={here}
                  onClick={() =>
                    void joinLive(e).catch(() =>
                      showToast("Не удалось подключиться к голосовому каналу", "error"),
                    )
                  }
                >
                  {here ? "Вы здесь" : e.streaming ? "Смотреть" : "Зайти"}
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}

// ---- release notes -------------------------------------------------------------------------

export function newestChangelogEntry() {
  return [...CHANGELOG].sort((a, b) => compareVersions(b.version, a.version))[0];
}

export function HomeNews() {
  const entry = newestChangelogEntry();
  if (!entry) return null;
  return (
    <section className={PANEL_CLASS} data-testid="home-news">
      <HomeSectionHeader
        icon={<Newspaper size={16} />}
        title="Что нового"
        action={
          <ActionLink onClick={() => useHomeTabStore.getState().setHomeTab("news")}>
            Все обновления
          </ActionLink>
        }
      />
      <p>
        <strong className="tv-accent">{`v${entry.version}`}</strong>
        {entry.version === APP_VERSION && <span className="tv-chip">у вас эта версия</span>}
      </p>
      <p>{entry.title}</p>
      <ul className="tv-bullets">
        {entry.groups.slice(0, 4).map((g) => (
          <li key={g.heading}>{g.heading}</li>
        ))}
      </ul>
    </section>
  );
}

// ---- recommended servers -------------------------------------------------------------------

interface SteamGames {
  games?: { name?: string }[];
}

export function HomeRecommended() {
  const myGame = useActivityStore((s) => s.myGame?.game ?? null);
  const [state, setState] = useState<{
    list: Recommendation<DiscoverableGuild>[];
    games: string[];
  } | null>(null);
  const [busy, setBusy] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    setState(null);
    void Promise.all([
      listDiscoverableGuilds("", 40).catch(() => [] as DiscoverableGuild[]),
      api.get<SteamGames>("/api/v1/link/steam/games").catch(() => ({ games: [] }) as SteamGames),
    ]).then(([guilds, steam]) => {
      if (!live) return;
      const names = (Array.isArray(steam?.games) ? steam.games : [])
        .slice(0, 8)
        .map((g) => g?.name)
        .filter((n): n is string => typeof n === "string" && n.length > 0);
      const games = [...new Set([...(myGame ? [myGame] : []), ...names])];
      setState({ list: recommendGuilds(guilds, games, 6), games });
    });
    return () => {
      live = false;
    };
  }, [myGame]);

  const join = async (g: DiscoverableGuild) => {
    setBusy(g.id);
    try {
      await joinPublicGuild(g.id);
      await useChatStore.getState().refreshGuilds();
      closeHub();
      useChatStore.getState().setFriendsOpen(false);
      await useChatStore.getState().selectGuild(g.id);
    } catch {
      // nothing to say: the row stays
    } finally {
      setBusy(null);
    }
  };

  const games = state?.games ?? [];
  return (
    <section className={PANEL_CLASS} data-testid="home-recommended">
      <HomeSectionHeader
        icon={<Compass size={16} />}
        title="Серверы для вас"
        hint={games.length ? `по вашим играм: ${games.slice(0, 3).join(", ")}` : "из «Обзора»"}
        action={<ActionLink onClick={openDiscover}>Обзор</ActionLink>}
      />
      {state === null ? (
        <div className="tv-pulse-list" aria-busy="true">
          <div className="tv-pulse" />
          <div className="tv-pulse" />
        </div>
      ) : state.list.length === 0 ? (
        <HomeEmpty
          emoji="🧭"
          text="Пока нечего посоветовать — вы уже везде! Загляните в «Обзор» или привяжите Steam, чтобы подбор был по вашим играм."
        />
      ) : (
        <ul className="tv-list">
          {state.list.map(({ guild, matched }) => (
            <li key={guild.id} className="tv-list-row">
              <GuildIcon guild={guild} size={36} />
              <span className="tv-grow">
                <strong>{guild.name}</strong>
                <span className="tv-muted tv-small tv-block">
                  {`${guild.member_count ?? 0}`}
                  {matched && ` · 🎮 ${matched}`}
                </span>
              </span>
              <button
                type="button"
                className="tv-btn tv-btn-accent"
                disabled={busy === guild.id}
                onClick={() => void join(guild)}
              >
                {busy === guild.id ? "…" : "Вступить"}
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

export function HomeEvents() {
  return (
    <section className={PANEL_CLASS} data-testid="home-events">
      <HomeSectionHeader icon={<CalendarClock size={16} />} title="Ивенты и стримы по расписанию" />
      <HomeEmpty
        emoji="📅"
        text="Скоро здесь появятся ивенты и запланированные стримы с ваших серверов — с напоминанием за 15 минут."
      >
        <span className="tv-chip">в следующем обновлении</span>
      </HomeEmpty>
    </section>
  );
}

// ---- friends' activity ---------------------------------------------------------------------

export function HomeFriendsActivity() {
  const { friends, loaded } = useFriendsStore();
  const presence = useChatStore((s) => s.presence);
  const users = useChatStore((s) => s.users);
  const members = useVoicePresenceStore((s) => s.members);
  const activities = useActivityStore((s) => s.byUser);

  useEffect(() => {
    void loadFriends().catch(() => undefined);
    void loadActivities();
  }, []);

  const inVoice = new Set(
    Object.values(members)
      .filter((m) => m.channel_id)
      .map((m) => m.user_id),
  );
  const rows = friendActivityRows(
    friends.map((f) => f.user.id),
    presence,
    inVoice,
    activities,
    (r) => activityLabel(r),
  );

  return (
    <section className={PANEL_CLASS} data-testid="home-friends">
      <HomeSectionHeader icon={<Users size={16} />} title="Активность друзей" />
      {rows.length === 0 ? (
        loaded && friends.length === 0 ? (
          <HomeEmpty
            emoji="🎮"
            text="Добавьте друзей — здесь будет видно, во что они играют и кто в сети."
          >
            <button type="button" className="tv-btn" onClick={() => openFriends("add")}>
              Найти друзей
            </button>
          </HomeEmpty>
        ) : (
          <HomeEmpty
            emoji="🌙"
            text="Все друзья сейчас не в сети. Как только кто-то зайдёт или запустит игру — увидите здесь."
          />
        )
      ) : (
        <ul className="tv-list">
          {rows.map((r) => {
            const user = users[r.userId];
            return (
              <li key={r.userId}>
                <button
                  type="button"
                  className="tv-list-row tv-plain"
                  onClick={() => openProfile(r.userId)}
                >
                  <Avatar user={user} id={r.userId} size={30} dot={r.online} />
                  <span className="tv-grow">
                    <strong style={{ color: nameColorOf(user) ?? undefined }}>
                      {displayNameOf(user) || r.userId.slice(0, 8)}
                    </strong>
                    <span
                      className={`tv-small tv-block${r.label.startsWith("🎮") ? " tv-accent" : " tv-muted"}`}
                    >
                      {r.label}
                    </span>
                  </span>
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}

// ---- mentions and unread -------------------------------------------------------------------

export function HomeMentions() {
  const guilds = useChatStore((s) => s.guilds);
  const readyGuilds = useChatStore((s) => s.readyGuilds);
  const selectedGuildId = useChatStore((s) => s.selectedGuildId);
  const channels = useChatStore((s) => s.channels);
  const dms = useChatStore((s) => s.dms);
  const mentions = useChatStore((s) => s.mentionsByChannel);
  const unread = useChatStore((s) => s.unreadByChannel);
  const guildNotify = useSettingsStore((s) => s.guildNotify);

  const list: GuildChannels[] = guilds.map((g) => {
    const ready = readyGuilds[g.id]?.channels ?? [];
    const extra =
      g.id === selectedGuildId ? channels.filter((c) => !ready.some((r) => r.id === c.id)) : [];
    return { id: g.id, name: g.name, channels: [...ready, ...extra] };
  });
  const entries = unreadEntries(
    mentions,
    unread,
    list,
    dms.map((d) => d.id),
    (id) => guildNotify[id] === "none",
  );

  const open = async (guildId: string, channelId: string) => {
    await leavePagesFor(guildId);
    await useChatStore.getState().selectChannel(channelId);
  };

  return (
    <section className={PANEL_CLASS} data-testid="home-mentions">
      <HomeSectionHeader icon={<AtSign size={16} />} title="Упоминания и непрочитанное" />
      {entries.length === 0 ? (
        <HomeEmpty
          emoji="✨"
          text="Всё прочитано. Когда вас отметят через @ — сообщение появится здесь."
        />
      ) : (
        <ul className="tv-list">
          {entries.map((e) => (
            <li key={e.channelId}>
              <button
                type="button"
                className="tv-list-row tv-plain"
                onClick={() => void open(e.guildId, e.channelId).catch(() => undefined)}
              >
                <span className="tv-grow">
                  <strong>{`# ${e.channelName}`}</strong>
                  <span className="tv-muted tv-small tv-block">{e.guildName}</span>
                </span>
                <span className="tv-badge">
                  {e.mentions > 0 ? `@${e.mentions}` : e.unread > 99 ? "99+" : e.unread}
                </span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

// ---- quick actions and the market ---------------------------------------------------------

export function HomeQuickActions() {
  const requests = useFriendsStore((s) => s.incoming.length);
  const narrow = useMobileLayout((s) => s.mobile);
  const openJoin = () => useChatStore.getState().setShowJoinModal(true);
  return (
    <section className={PANEL_CLASS} data-testid="home-actions">
      <HomeSectionHeader icon={<Zap size={16} />} title="Быстрые действия" />
      <div className="tv-actions">
        <button type="button" className="tv-action" onClick={openJoin}>
          <strong>Создать сервер</strong>
          <span className="tv-muted tv-small">свой сервер за минуту</span>
        </button>
        <button
          type="button"
          className="tv-action"
          onClick={() => openFriends(requests > 0 ? "requests" : "add")}
        >
          <strong>
            Найти друзей
            {requests > 0 && <span className="tv-badge">{requests}</span>}
          </strong>
          <span className="tv-muted tv-small">
            {requests > 0 ? "есть заявки в друзья" : "по нику"}
          </span>
        </button>
        {!narrow && (
          <button
            type="button"
            className="tv-action"
            onClick={() => {
              if (!openCommunityWizard()) openJoin();
            }}
          >
            <strong>Конструктор сообщества</strong>
            <span className="tv-muted tv-small">сервер по шаблону: клан, команда, стример</span>
          </button>
        )}
      </div>
    </section>
  );
}

export function HomeMarketTeaser() {
  const [items, setItems] = useState<MarketItem[] | null>(null);
  useEffect(() => {
    let live = true;
    listMarketItems({ sort: "popular" })
      .then((r) => live && setItems(r.items.slice(0, 3)))
      .catch(() => live && setItems([]));
    return () => {
      live = false;
    };
  }, []);
  return (
    <section className={PANEL_CLASS} data-testid="home-market">
      <HomeSectionHeader
        icon={<Gem size={16} />}
        title="Маркет украшений"
        action={<ActionLink onClick={() => openMarket()}>Открыть</ActionLink>}
      />
      {!items || items.length === 0 ? (
        <p className="tv-muted">Украшения профиля, обводки и наборы от авторов — за токены.</p>
      ) : (
        <ul className="tv-list">
          {items.map((item) => (
            <li key={item.id}>
              <button type="button" className="tv-list-row tv-plain" onClick={() => openMarket()}>
                <MarketItemPreview item={item} size={36} />
                <span className="tv-grow">{item.title}</span>
                <span className="tv-accent">{`${item.price_tokens} ◎`}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
