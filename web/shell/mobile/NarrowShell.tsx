// The narrow-screen shell: one column with a header, the current page, the voice strip and a
// bottom bar, plus the channel drawer, the members drawer and the More sheet.
import {
  Ellipsis,
  Hash,
  House,
  Menu,
  MessageCircle,
  MoreVertical,
  UserRound,
  Users,
  type LucideIcon,
} from "lucide-react";
import { useEffect, useRef, useState, type MouseEvent } from "react";
import { useShallow } from "zustand/react/shallow";
import { useChatStore, type ChatState } from "@engine/chatStore";
import { useThreadStore } from "@chat/threadStore";
import { GuildRail } from "@guilds/GuildRail";
import { ChannelSidebar } from "@guilds/ChannelSidebar";
import { useFriendsStore } from "@social/friendsStore";
import { CallVideoGrid } from "@voice/CallView";
import { IncomingCallBanner } from "@voice/IncomingCallBanner";
import { VoiceDock } from "@voice/VoiceDock";
import { useVoiceStore } from "@voice/voiceStore";
import { useCallViewStore } from "../navigation/callView";
import { useDiscover } from "../navigation/discover";
import { useHub } from "../navigation/hub";
import { useUserMenuStore } from "../navigation/layoutStores";
import { openSafetyCheck } from "../navigation/navigation";
import { notificationLevel } from "../notifications/notifications";
import { closeDrawer, isNativeApp, openDrawer, useMobileUi } from "../platform/platform";
import { useAuthStore } from "../session/session";
import { useSettingsStore } from "../settings/settings";
import { UpdateBanner } from "../update/UpdatePrompt";
import {
  installMobileUpdate,
  mobileUpdateLabel,
  mobileUpdateStatus,
  useMobileUpdateStore,
} from "./mobileUpdate";
import { MoreSheet } from "./MoreSheet";
import { pressNarrowTab } from "./narrowActions";
import {
  activeNarrowTab,
  badgeText,
  channelDrawerOpensBySelf,
  narrowCounters,
  narrowPage,
  narrowTitle,
  overflowItems,
  selectionClosesDrawers,
  showMembersButton,
  showOverflowButton,
  type NarrowTab,
  type OverflowItem,
  type SelectionSnapshot,
} from "./narrowRules";
import { NarrowMembers, NarrowPageView } from "./narrowViews";
import "./narrow.css";

export const BOTTOM_BAR_HEIGHT = "calc(3.5rem + env(safe-area-inset-bottom, 0px))";

const snapshot = (s: ChatState): SelectionSnapshot => ({
  guildId: s.selectedGuildId,
  channelId: s.selectedChannelId,
  dmId: s.selectedDmId,
  friendsOpen: s.friendsOpen,
  view: s.view,
  channelInGuild: s.channels.some((c) => c.id === s.selectedChannelId),
});

export function BottomTab({
  icon: Icon,
  label,
  active,
  onClick,
  badge,
  id,
  dot = false,
}: {
  icon: LucideIcon;
  label: string;
  active: boolean;
  onClick(): void;
  badge?: number;
  id: NarrowTab;
  dot?: boolean;
}) {
  const text = badgeText(badge);
  return (
    <button
      type="button"
      className={`tv-tab${active ? " tv-tab-on" : ""}`}
      aria-current={active ? "page" : undefined}
      data-tab={id}
      onClick={onClick}
    >
      <span className="tv-tab-icon">
        <Icon size={20} aria-hidden="true" />
        {text ? (
          <span className="tv-nbadge tv-tab-badge">{text}</span>
        ) : (
          dot && <span className="tv-tab-dot" data-testid={`tab-dot-${id}`} />
        )}
      </span>
      <span className="tv-tab-label">{label}</span>
    </button>
  );
}

const OVERFLOW_LABELS: Record<OverflowItem, string> = {
  search: "Поиск",
  threads: "Треды",
  pins: "Закреплённые",
  safety: "Проверить безопасность",
};

function runOverflow(item: OverflowItem): void {
  const chat = useChatStore.getState();
  switch (item) {
    case "search":
      chat.setShowSearch(true);
      return;
    case "threads":
      useThreadStore.getState().setListFor(chat.selectedChannelId);
      return;
    case "pins":
      void chat.loadPins().catch(() => undefined);
      chat.setShowPins(true);
      return;
    case "safety":
      openSafetyCheck();
  }
}

function MobileUpdateNotice() {
  const u = useMobileUpdateStore();
  if (!isNativeApp() || !u.available || u.dismissed) return null;
  return (
    <UpdateBanner
      className="tv-narrow-update"
      version={u.available.version}
      notes={u.available.notes}
      busy={u.phase === "downloading"}
      status={mobileUpdateStatus(u)}
      updateLabel={mobileUpdateLabel(u.phase)}
      onUpdate={() => void installMobileUpdate()}
      onLater={() => useMobileUpdateStore.setState({ dismissed: true })}
    />
  );
}

export function NarrowShell({ title }: { title: string }) {
  const [membersOpen, setMembersOpen] = useState(false);
  const [overflowOpen, setOverflowOpen] = useState(false);
  const overflowRef = useRef<HTMLDivElement>(null);

  const drawer = useMobileUi((s) => s.drawer);
  const moreOpen = useUserMenuStore((s) => s.open);
  const hub = useHub((s) => s.page);
  const discover = useDiscover((s) => s.open);
  const signedIn = useAuthStore((s) => !!s.accessToken);
  const requests = useFriendsStore((s) => s.incoming.length);
  const inVoice = useVoiceStore((s) => !!s.channelId || s.joining);
  const callShown = useCallViewStore((s) => s.open) && inVoice;
  useSettingsStore((s) => s.channelNotify);
  useSettingsStore((s) => s.guildNotify);
  const chat = useChatStore(
    useShallow((s) => ({
      view: s.view,
      selectedGuildId: s.selectedGuildId,
      selectedChannelId: s.selectedChannelId,
      selectedDmId: s.selectedDmId,
      friendsOpen: s.friendsOpen,
      dms: s.dms,
      channels: s.channels,
      threadOpen: s.thread !== null,
      mentionsByChannel: s.mentionsByChannel,
      unreadByChannel: s.unreadByChannel,
    })),
  );

  const counters = narrowCounters(
    chat.mentionsByChannel,
    chat.unreadByChannel,
    chat.dms,
    (id) => notificationLevel(id, null),
    requests,
  );
  const active = activeNarrowTab({ moreOpen, hub, friendsOpen: chat.friendsOpen, view: chat.view });
  const header = {
    hub,
    discover,
    friendsOpen: chat.friendsOpen,
    view: chat.view,
    signedIn,
    selectedDmId: chat.selectedDmId,
    selectedChannelId: chat.selectedChannelId,
  };
  const channel = chat.channels.find((c) => c.id === chat.selectedChannelId);
  const dm = chat.dms.find((d) => d.id === chat.selectedDmId);
  const page = narrowPage({
    hub,
    discover,
    callShown,
    friendsOpen: chat.friendsOpen,
    view: chat.view,
    selectedDmId: chat.selectedDmId,
    threadOpen: chat.threadOpen,
    channel,
  });

  // A new place closes the drawers and the menu; choosing a guild keeps the drawer open.
  useEffect(() => {
    const watch = { followGuild: null };
    return useChatStore.subscribe((now, before) => {
      if (!selectionClosesDrawers(watch, snapshot(before), snapshot(now))) return;
      closeDrawer();
      setMembersOpen(false);
      setOverflowOpen(false);
    });
  }, []);

  useEffect(() => {
    if (channelDrawerOpensBySelf(hub, chat.view, chat.selectedChannelId)) openDrawer();
  }, [hub, chat.view, chat.selectedChannelId]);

  useEffect(() => {
    if (!overflowOpen) return;
    const onPointer = (e: PointerEvent) => {
      if (!overflowRef.current?.contains(e.target as Node)) setOverflowOpen(false);
    };
    const onClose = () => setOverflowOpen(false);
    document.addEventListener("pointerdown", onPointer);
    window.addEventListener("tv-close-popovers", onClose);
    return () => {
      document.removeEventListener("pointerdown", onPointer);
      window.removeEventListener("tv-close-popovers", onClose);
    };
  }, [overflowOpen]);

  const local = {
    closeOverflow: () => setOverflowOpen(false),
    closeMembers: () => setMembersOpen(false),
  };
  const tab = (id: NarrowTab) => () => pressNarrowTab(id, active, counters.requests, local);
  // The rail's and the sidebar's navigating buttons close the drawer once they have acted.
  const onDrawerClick = (e: MouseEvent) => {
    if ((e.target as Element).closest("[data-drawer-nav]")) closeDrawer();
  };

  return (
    <div
      className="tv-narrow"
      data-testid="narrow-shell"
      style={{ paddingBottom: BOTTOM_BAR_HEIGHT }}
    >
      <header className="tv-narrow-header">
        <button
          type="button"
          className="tv-nbtn tv-narrow-menu"
          title="Серверы и каналы"
          aria-label="Серверы и каналы"
          aria-pressed={drawer}
          onClick={() => (drawer ? closeDrawer() : openDrawer())}
        >
          <Menu size={20} />
          {counters.guildMentions > 0 && <span className="tv-tab-dot" data-testid="menu-dot" />}
        </button>
        <h1 className="tv-narrow-title" data-testid="narrow-title">
          {narrowTitle(header, title)}
        </h1>
        {showMembersButton(header) && (
          <button
            type="button"
            className={`tv-nbtn${membersOpen ? " tv-accent" : ""}`}
            title="Участники"
            aria-label="Участники"
            aria-pressed={membersOpen}
            onClick={() => setMembersOpen((v) => !v)}
          >
            <Users size={20} />
          </button>
        )}
        {showOverflowButton(header) && (
          <div className="tv-narrow-overflow" ref={overflowRef}>
            <button
              type="button"
              className="tv-nbtn"
              title="Ещё действия"
              aria-label="Ещё действия"
              aria-expanded={overflowOpen}
              onClick={() => setOverflowOpen((v) => !v)}
            >
              <MoreVertical size={20} />
            </button>
            {overflowOpen && (
              <div className="tv-narrow-popover" role="menu">
                {overflowItems(chat.view, dm).map((item) => (
                  <button
                    key={item}
                    type="button"
                    role="menuitem"
                    onClick={() => {
                      setOverflowOpen(false);
                      runOverflow(item);
                    }}
                  >
                    {OVERFLOW_LABELS[item]}
                  </button>
                ))}
              </div>
            )}
          </div>
        )}
      </header>

      <MobileUpdateNotice />
      {!callShown && <CallVideoGrid />}
      <main className="tv-narrow-page" data-page={page}>
        <NarrowPageView page={page} />
      </main>
      <IncomingCallBanner />
      {!callShown && <VoiceDock mode="inline" />}

      <nav className="tv-narrow-tabs" style={{ height: BOTTOM_BAR_HEIGHT }} aria-label="Разделы">
        <BottomTab
          id="home"
          icon={House}
          label="Главная"
          active={active === "home"}
          badge={counters.guildMentions}
          onClick={tab("home")}
        />
        <BottomTab
          id="chats"
          icon={Hash}
          label="Каналы"
          active={active === "chats"}
          dot={counters.guildMentions > 0}
          onClick={tab("chats")}
        />
        <BottomTab
          id="dms"
          icon={MessageCircle}
          label="Диалоги"
          active={active === "dms"}
          badge={counters.dmCount}
          onClick={tab("dms")}
        />
        <BottomTab
          id="friends"
          icon={UserRound}
          label="Друзья"
          active={active === "friends"}
          badge={counters.requests}
          onClick={tab("friends")}
        />
        <BottomTab
          id="more"
          icon={Ellipsis}
          label="Ещё"
          active={active === "more"}
          onClick={tab("more")}
        />
      </nav>

      {drawer && (
        <div className="tv-drawer-layer">
          <div className="tv-scrim" data-testid="drawer-scrim" onClick={closeDrawer} />
          <aside
            className="tv-drawer tv-drawer-left"
            data-testid="channel-drawer"
            onClick={onDrawerClick}
          >
            <GuildRail />
            <ChannelSidebar voiceDock={false} />
          </aside>
        </div>
      )}
      {membersOpen && (
        <div className="tv-drawer-layer">
          <div
            className="tv-scrim"
            data-testid="members-scrim"
            onClick={() => setMembersOpen(false)}
          />
          <aside className="tv-drawer tv-drawer-right" data-testid="members-drawer">
            <NarrowMembers />
          </aside>
        </div>
      )}
      <MoreSheet bottom={BOTTOM_BAR_HEIGHT} />
    </div>
  );
}
