// The desktop layout's own title bar: a drag region with the title, the conversation's
// toolbar and the window buttons.
import {
  Bell,
  BellOff,
  Minus,
  PictureInPicture2,
  Pin,
  Search,
  Settings,
  Square,
  MessagesSquare,
  Users,
  X,
} from "lucide-react";
import { useEffect, type ReactNode } from "react";
import { BrandLogo } from "@account/BrandLogo";
import { useThreadStore } from "@chat/threadStore";
import { useChatStore } from "@engine/chatStore";
import { useLayoutStore } from "../navigation/layoutStores";
import {
  isDndActive,
  setDesktopNotificationsEnabled,
  setSoundsMuted,
} from "../notifications/notifications";
import { useSettingsStore } from "../settings/settings";
import { runWindowAction } from "./windowControls";

const DRAG = { "data-wv-drag-region": "" } as const;
export const SEARCH_PILL_MIN_WIDTH = 768;

export function TitleBarButton({
  children,
  title,
  onClick,
  active,
  muted,
}: {
  children: ReactNode;
  title: string;
  onClick(): void;
  active?: boolean;
  muted?: boolean;
}) {
  return (
    <button
      type="button"
      className={`tv-tb-btn${active ? " tv-tb-on" : ""}${muted ? " tv-tb-muted" : ""}`}
      title={title}
      aria-label={title}
      aria-pressed={active}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

export function WindowButton({
  children,
  onClick,
  danger,
  title,
}: {
  children: ReactNode;
  onClick(): void;
  danger?: boolean;
  title: string;
}) {
  return (
    <button
      type="button"
      className={`tv-win-btn${danger ? " tv-win-danger" : ""}`}
      title={title}
      aria-label={title}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

export function bellTitle(soundsMuted: boolean, dnd: boolean): string {
  if (dnd && !soundsMuted) return "Включён режим «Не беспокоить» — уведомления без звука";
  if (soundsMuted) return "Звук уведомлений выключен (звонки звонят) — нажмите, чтобы включить";
  return "Звук уведомлений включён — нажмите, чтобы выключить";
}

/** The bell: flips the muted sounds; turning sounds on also asks for notifications. */
export async function toggleBell(): Promise<void> {
  const { soundsMuted, desktopNotifications } = useSettingsStore.getState();
  await setSoundsMuted(!soundsMuted);
  if (soundsMuted && !desktopNotifications) {
    const text = await setDesktopNotificationsEnabled(true);
    if (text) window.alert(text);
  }
}

function TitleText({ title }: { title: string }) {
  if (!title.startsWith("#")) return <>{title}</>;
  return (
    <>
      <span className="tv-accent" {...DRAG}>
        #
      </span>
      {title.slice(1)}
    </>
  );
}

const THREAD_TYPES = new Set(["text", "announcement"]);

export function TitleBar({
  title,
  subtitle,
  membersFit = true,
}: {
  title: string;
  subtitle: string;
  membersFit?: boolean;
}) {
  const width = useLayoutStore((s) => s.width);
  const membersOverlay = useLayoutStore((s) => s.membersOverlay);
  const soundsMuted = useSettingsStore((s) => s.soundsMuted);
  const dndUntil = useSettingsStore((s) => s.dndUntil);
  const view = useChatStore((s) => s.view);
  const channel = useChatStore((s) => s.channels.find((c) => c.id === s.selectedChannelId));
  const showPins = useChatStore((s) => s.showPins);
  const membersOpen = useChatStore((s) => s.membersOpen);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "k") {
        e.preventDefault();
        useChatStore.getState().setShowSearch(true);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const dnd = isDndActive(dndUntil);
  const muted = soundsMuted || dnd;
  const threadsShown =
    view === "guild" && !!channel && (!channel.type || THREAD_TYPES.has(channel.type));

  const togglePins = () => {
    const chat = useChatStore.getState();
    if (!chat.showPins) void chat.loadPins().catch(() => undefined);
    chat.setShowPins(!chat.showPins);
  };
  const toggleMembers = () => {
    const chat = useChatStore.getState();
    const layout = useLayoutStore.getState();
    if (membersFit) {
      chat.setMembersOpen(!chat.membersOpen);
      return;
    }
    const on = !(layout.membersOverlay && chat.membersOpen);
    if (on) chat.setMembersOpen(true);
    layout.setMembersOverlay(on);
  };

  return (
    <header className="tv-titlebar titlebar-drag" {...DRAG} data-testid="title-bar">
      <span className="tv-tb-logo" {...DRAG}>
        <BrandLogo size={28} />
      </span>
      <div className="tv-tb-text" {...DRAG}>
        <div className="tv-tb-title" {...DRAG} data-testid="title-bar-title">
          <TitleText title={title} />
        </div>
        <div className="tv-tb-subtitle" {...DRAG}>
          {subtitle}
        </div>
      </div>
      <div className="tv-tb-buttons titlebar-no-drag">
        {width >= SEARCH_PILL_MIN_WIDTH && (
          <div className="tv-tb-search">
            <button type="button" onClick={() => useChatStore.getState().setShowSearch(true)}>
              <Search size={14} aria-hidden="true" />
              Поиск сообщений
            </button>
            <kbd>Ctrl+K</kbd>
          </div>
        )}
        <TitleBarButton
          title={bellTitle(soundsMuted, dnd)}
          muted={muted}
          onClick={() => void toggleBell()}
        >
          {muted ? <BellOff size={18} /> : <Bell size={18} />}
        </TitleBarButton>
        {threadsShown && channel && (
          <TitleBarButton
            title="Треды канала"
            onClick={() => useThreadStore.getState().setListFor(channel.id)}
          >
            <MessagesSquare size={18} />
          </TitleBarButton>
        )}
        <TitleBarButton title="Закреплённые" active={showPins} onClick={togglePins}>
          <Pin size={18} />
        </TitleBarButton>
        <TitleBarButton
          title="Участники"
          active={(membersFit || membersOverlay) && membersOpen}
          onClick={toggleMembers}
        >
          <Users size={18} />
        </TitleBarButton>
        <TitleBarButton
          title="Настройки"
          onClick={() => useChatStore.getState().setShowSettings(true)}
        >
          <Settings size={18} />
        </TitleBarButton>
        <span className="tv-tb-divider" aria-hidden="true" />
        <WindowButton title="Свернуть" onClick={() => void runWindowAction("minimize")}>
          <Minus size={16} />
        </WindowButton>
        <WindowButton
          title="Мини-режим (маленькое окно поверх всех)"
          onClick={() => void runWindowAction("mini")}
        >
          <PictureInPicture2 size={15} />
        </WindowButton>
        <WindowButton title="Развернуть" onClick={() => void runWindowAction("toggleMaximize")}>
          <Square size={13} />
        </WindowButton>
        <WindowButton title="Закрыть" danger onClick={() => void runWindowAction("close")}>
          <X size={16} />
        </WindowButton>
      </div>
    </header>
  );
}
