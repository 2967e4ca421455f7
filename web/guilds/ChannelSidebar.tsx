// The channel list of the selected guild, or the DM list in the DM view; the voice dock and
// the user panel at its foot.
import {
  LogOut,
  MessageSquareText,
  MicOff,
  Settings,
  UserPlus,
  Users,
  Volume2,
} from "lucide-react";
import { useEffect, useState, type MouseEvent } from "react";
import { logout } from "@account/accountApi";
import { displayNameOf, useChatStore, type ChannelRecord, type DmRecord } from "@engine/chatStore";
import { useVoicePresenceStore } from "@engine/voicePresenceStore";
import { openVoiceChannelChat } from "@shell/navigation/callView";
import { confirmDialog } from "@shell/dialogs/confirm";
import { emptyListText, ownStatusText } from "@shell/layout/connection";
import { closeDiscover } from "@shell/navigation/discover";
import { closeHub } from "@shell/navigation/hub";
import { openFriends } from "@shell/navigation/navigation";
import { dndLabel, notificationLevel, setChannelNotify } from "@shell/notifications/notifications";
import { useAuthStore } from "@shell/session/session";
import { useSettingsStore, type NotifyLevel } from "@shell/settings/settings";
import { dmTitle } from "@shell/navigation/title";
import { showToast } from "@shell/dialogs/toast";
import { Avatar } from "@social/Avatar";
import { VoiceDock } from "@voice/VoiceDock";
import { voiceJoin } from "@voice/voiceOps";
import { useVoiceStore } from "@voice/voiceStore";

const LEVELS: { level: NotifyLevel; label: string }[] = [
  { level: "all", label: "Все сообщения" },
  { level: "mentions", label: "Только упоминания" },
  { level: "none", label: "Ничего" },
];

function leavePages(): void {
  closeHub();
  closeDiscover();
  useChatStore.getState().setFriendsOpen(false);
}

function CountBadge({ id }: { id: string }) {
  const unread = useChatStore((s) => s.unreadByChannel[id] ?? 0);
  const mentions = useChatStore((s) => s.mentionsByChannel[id] ?? 0);
  if (mentions > 0) return <span className="tv-badge">{`@${mentions}`}</span>;
  if (unread > 0)
    return <span className="tv-badge tv-badge-soft">{unread > 99 ? "99+" : unread}</span>;
  return null;
}

interface MenuAt {
  id: string;
  guildId: string | null;
  x: number;
  y: number;
}

function NotifyMenu({ menu, onClose }: { menu: MenuAt; onClose(): void }) {
  const current = notificationLevel(menu.id, menu.guildId);
  useEffect(() => {
    const close = () => onClose();
    window.addEventListener("click", close);
    window.addEventListener("tv-close-popovers", close);
    return () => {
      window.removeEventListener("click", close);
      window.removeEventListener("tv-close-popovers", close);
    };
  }, [onClose]);
  return (
    <div className="tv-menu" role="menu" style={{ left: menu.x, top: menu.y }}>
      <p className="tv-menu-title">Уведомления</p>
      {LEVELS.map((l) => (
        <button
          key={l.level}
          type="button"
          role="menuitemradio"
          aria-checked={current === l.level}
          className={`tv-menu-item${current === l.level ? " tv-menu-on" : ""}`}
          onClick={() => {
            setChannelNotify(menu.id, l.level);
            onClose();
          }}
        >
          {l.label}
        </button>
      ))}
    </div>
  );
}

function VoiceMembers({ channelId }: { channelId: string }) {
  const members = useVoicePresenceStore((s) => s.members);
  const users = useChatStore((s) => s.users);
  const here = Object.values(members).filter((m) => m.channel_id === channelId);
  if (here.length === 0) return null;
  return (
    <ul className="tv-voice-members">
      {here.map((m) => (
        <li key={m.user_id}>
          <Avatar user={users[m.user_id]} id={m.user_id} size={18} />
          <span>{displayNameOf(users[m.user_id]) || m.user_id.slice(0, 8)}</span>
          {m.muted && (
            <span className="tv-muted-flag" title="Микрофон выключен">
              <MicOff size={12} aria-hidden="true" />
            </span>
          )}
        </li>
      ))}
    </ul>
  );
}

function ChannelRow({
  channel,
  guildId,
  onMenu,
}: {
  channel: ChannelRecord;
  guildId: string;
  onMenu(m: MenuAt): void;
}) {
  const selected = useChatStore((s) => s.view === "guild" && s.selectedChannelId === channel.id);
  const inVoice = useVoiceStore((s) => s.channelId === channel.id);
  const level = useSettingsStore((s) => s.channelNotify[channel.id]);
  const menu = (e: MouseEvent) => {
    e.preventDefault();
    onMenu({ id: channel.id, guildId, x: e.clientX, y: e.clientY });
  };
  if (channel.type === "voice") {
    return (
      <li>
        <div className={`tv-channel tv-channel-voice${inVoice ? " tv-channel-on" : ""}`}>
          <button
            type="button"
            className="tv-channel-main"
            data-drawer-nav="true"
            onContextMenu={menu}
            onClick={() => {
              leavePages();
              voiceJoin(channel.id, channel.name, guildId).catch(() =>
                showToast("Не удалось подключиться к голосовому каналу", "error"),
              );
            }}
          >
            <Volume2 size={16} aria-hidden="true" className="tv-channel-icon" />
            <span className="tv-truncate">{channel.name}</span>
          </button>
          <button
            type="button"
            className="tv-icon-btn"
            title="Открыть текстовый чат"
            data-drawer-nav="true"
            onClick={() => void openVoiceChannelChat(channel.id)}
          >
            <MessageSquareText size={14} />
          </button>
        </div>
        <VoiceMembers channelId={channel.id} />
      </li>
    );
  }
  return (
    <li>
      <button
        type="button"
        className={`tv-channel${selected ? " tv-channel-on" : ""}${level === "none" ? " tv-channel-muted" : ""}`}
        data-drawer-nav="true"
        data-testid="channel-button"
        onContextMenu={menu}
        onClick={() => {
          leavePages();
          void useChatStore.getState().selectChannel(channel.id);
        }}
      >
        <span aria-hidden="true" className="tv-accent">
          #
        </span>
        <span className="tv-truncate tv-grow">{channel.name}</span>
        <CountBadge id={channel.id} />
      </button>
    </li>
  );
}

function GuildChannels({ onMenu }: { onMenu(m: MenuAt): void }) {
  const guildId = useChatStore((s) => s.selectedGuildId);
  const guild = useChatStore((s) => s.guilds.find((g) => g.id === s.selectedGuildId));
  const channels = useChatStore((s) => s.channels);
  const hasGuilds = useChatStore((s) => s.guilds.length > 0);
  const gateway = useChatStore((s) => s.gatewayStatus);
  if (!guildId) {
    // An empty list from a service that cannot be reached says nothing about the user's servers.
    const reachable = hasGuilds || gateway === "online";
    return (
      <div className="tv-sidebar-empty" data-testid="sidebar-empty">
        <p className="tv-muted">
          {hasGuilds
            ? "Выберите сервер слева"
            : emptyListText(gateway, "Вы пока не состоите ни в одном сервере")}
        </p>
        {reachable && (
          <button
            type="button"
            className="tv-btn"
            onClick={() => useChatStore.getState().setShowJoinModal(true)}
          >
            Создать или вступить
          </button>
        )}
      </div>
    );
  }
  const categories = channels.filter((c) => c.type === "category");
  const loose = channels.filter((c) => c.type !== "category" && !c.parent_id);
  const under = (id: string) => channels.filter((c) => c.parent_id === id && c.type !== "category");
  return (
    <>
      <header className="tv-sidebar-head">
        <strong className="tv-truncate tv-grow" data-testid="sidebar-guild-name">
          {guild?.name ?? ""}
        </strong>
        <button
          type="button"
          className="tv-icon-btn"
          title="Пригласить на сервер"
          onClick={() => useChatStore.getState().setShowInviteModal(true)}
        >
          <UserPlus size={16} />
        </button>
        <button
          type="button"
          className="tv-icon-btn"
          title="Настройки сервера"
          onClick={() => useChatStore.getState().setShowServerSettings(true)}
        >
          <Settings size={16} />
        </button>
      </header>
      <ul className="tv-channels" data-testid="channel-list">
        {loose.map((c) => (
          <ChannelRow key={c.id} channel={c} guildId={guildId} onMenu={onMenu} />
        ))}
        {categories.map((cat) => (
          <li key={cat.id}>
            <p className="tv-category">{cat.name}</p>
            <ul className="tv-channels">
              {under(cat.id).map((c) => (
                <ChannelRow key={c.id} channel={c} guildId={guildId} onMenu={onMenu} />
              ))}
            </ul>
          </li>
        ))}
      </ul>
    </>
  );
}

function DmRow({ dm, onMenu }: { dm: DmRecord; onMenu(m: MenuAt): void }) {
  const selected = useChatStore(
    (s) => s.view === "dms" && !s.friendsOpen && s.selectedDmId === dm.id,
  );
  const users = useChatStore((s) => s.users);
  const me = useAuthStore((s) => s.userId);
  const other = dm.member_ids.find((id) => id !== me);
  const presence = useChatStore((s) => (other ? s.presence[other] : undefined));
  return (
    <li>
      <button
        type="button"
        className={`tv-channel tv-dm${selected ? " tv-channel-on" : ""}`}
        data-drawer-nav="true"
        data-testid="dm-button"
        onContextMenu={(e) => {
          e.preventDefault();
          onMenu({ id: dm.id, guildId: null, x: e.clientX, y: e.clientY });
        }}
        onClick={() => {
          leavePages();
          void useChatStore.getState().selectDm(dm.id);
        }}
      >
        <Avatar
          user={other ? users[other] : undefined}
          id={other ?? dm.id}
          size={28}
          dot={presence !== undefined && presence !== "offline"}
        />
        <span className="tv-grow tv-dm-text">
          <span className="tv-truncate">{dmTitle(dm, users, me)}</span>
          {dm.last_message_preview && (
            <span className="tv-truncate tv-muted tv-small">{dm.last_message_preview}</span>
          )}
        </span>
        <CountBadge id={dm.id} />
      </button>
    </li>
  );
}

function DmList({ onMenu }: { onMenu(m: MenuAt): void }) {
  const dms = useChatStore((s) => s.dms);
  const friendsOpen = useChatStore((s) => s.friendsOpen);
  const gateway = useChatStore((s) => s.gatewayStatus);
  return (
    <>
      <header className="tv-sidebar-head">
        <strong className="tv-grow">Личные сообщения</strong>
      </header>
      <button
        type="button"
        className={`tv-channel${friendsOpen ? " tv-channel-on" : ""}`}
        data-drawer-nav="true"
        onClick={() => openFriends()}
      >
        <Users size={16} />
        <span className="tv-grow">Друзья</span>
      </button>
      {dms.length === 0 ? (
        <p className="tv-muted tv-sidebar-note">{emptyListText(gateway, "Бесед пока нет")}</p>
      ) : (
        <ul className="tv-channels" data-testid="dm-list">
          {dms.map((dm) => (
            <DmRow key={dm.id} dm={dm} onMenu={onMenu} />
          ))}
        </ul>
      )}
    </>
  );
}

async function signOut(): Promise<void> {
  const ok = await confirmDialog({
    title: "Выйти из аккаунта?",
    confirmLabel: "Выйти",
    danger: true,
  });
  if (ok) await logout();
}

function UserPanel() {
  const user = useAuthStore((s) => s.user);
  const username = useAuthStore((s) => s.username);
  const dndUntil = useSettingsStore((s) => s.dndUntil);
  const gateway = useChatStore((s) => s.gatewayStatus);
  const [, tick] = useState(0);
  // Do-not-disturb ends by time alone: look again just after its end.
  useEffect(() => {
    if (dndUntil <= 0) return;
    const ms = dndUntil * 1000 - Date.now() + 500;
    if (ms <= 0 || ms > 2 ** 31 - 1) return;
    const t = setTimeout(() => tick((n) => n + 1), ms);
    return () => clearTimeout(t);
  }, [dndUntil]);
  const name = user?.display_name || user?.username || username || "";
  const status = ownStatusText(gateway, dndLabel(dndUntil));
  return (
    <div className="tv-user-panel" data-gateway={gateway}>
      <Avatar user={user} name={name} size={32} dot={gateway === "online"} />
      <div className="tv-grow tv-user-text">
        <strong className="tv-truncate" data-testid="user-name">
          {name}
        </strong>
        <span className="tv-muted tv-small tv-truncate" data-testid="user-status">
          {status}
        </span>
      </div>
      <button
        type="button"
        className="tv-icon-btn"
        title="Настройки"
        onClick={() => useChatStore.getState().setShowSettings(true)}
      >
        <Settings size={16} />
      </button>
      <button type="button" className="tv-icon-btn" title="Выйти" onClick={() => void signOut()}>
        <LogOut size={16} />
      </button>
    </div>
  );
}

export function ChannelSidebar({ voiceDock = true }: { voiceDock?: boolean }) {
  const view = useChatStore((s) => s.view);
  const [menu, setMenu] = useState<MenuAt | null>(null);
  return (
    <aside className="tv-sidebar" data-testid="channel-sidebar">
      <div className="tv-sidebar-scroll">
        {view === "dms" ? <DmList onMenu={setMenu} /> : <GuildChannels onMenu={setMenu} />}
      </div>
      {voiceDock && <VoiceDock mode="inline" />}
      <UserPanel />
      {menu && <NotifyMenu menu={menu} onClose={() => setMenu(null)} />}
    </aside>
  );
}
