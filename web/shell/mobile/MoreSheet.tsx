// The narrow shell's sheet of further destinations, opened by the "Ещё" tab.
import {
  Bot,
  Bug,
  Compass,
  Cpu,
  Gamepad2,
  HelpCircle,
  KeyRound,
  LifeBuoy,
  Newspaper,
  Palette,
  PlusCircle,
  Settings,
  ShoppingBag,
  Sparkles,
  Wand2,
  X,
  type LucideIcon,
} from "lucide-react";
import { useChatStore } from "@engine/chatStore";
import { openBugReport, openSupportChat } from "@settings/support";
import { Avatar } from "@social/Avatar";
import { nameColorOf } from "@social/nameColor";
import { openDiscover } from "../navigation/discover";
import { useEscapeLayer } from "../dialogs/escape";
import { openHome, openHub, useHub, type HubPage } from "../navigation/hub";
import { useHomeTabStore, useUserMenuStore } from "../navigation/layoutStores";
import { openCommunityWizard, openMarket } from "../navigation/navigation";
import { closeDrawer } from "../platform/platform";
import { useAuthStore } from "../session/session";
import { openSettingsSection } from "../navigation/settingsNav";

export interface MoreItem {
  id: string;
  label: string;
  hint?: string;
  icon: LucideIcon;
  /** Shown as chosen while this hub page is shown. */
  marks?: HubPage;
  /** Shown only with a selected guild in the guild view. */
  needsGuild?: boolean;
  run(): void;
}

const joinModal = () => useChatStore.getState().setShowJoinModal(true);
const homeTab = (tab: "news" | "help") => () => {
  useHomeTabStore.getState().setHomeTab(tab);
  openHome();
};

export const MORE_SECTIONS: readonly { title: string; items: readonly MoreItem[] }[] = [
  {
    title: "Серверы",
    items: [
      {
        id: "join",
        label: "Создать или найти сервер",
        hint: "по ссылке-приглашению или с нуля",
        icon: PlusCircle,
        run: joinModal,
      },
      {
        id: "discover",
        label: "Обзор серверов",
        hint: "открытые сообщества",
        icon: Compass,
        run: openDiscover,
      },
    ],
  },
  {
    title: "Развлечения",
    items: [
      {
        id: "lfg",
        label: "Игры и поиск тимы",
        hint: "LFG, лобби, статистика",
        icon: Gamepad2,
        marks: "lfg",
        run: () => openHub("lfg"),
      },
      {
        id: "agents",
        label: "ИИ-агенты",
        hint: "Tovrin AI",
        icon: Sparkles,
        marks: "agents",
        run: () => openHub("agents"),
      },
    ],
  },
  {
    title: "Оформление и покупки",
    items: [
      {
        id: "decor",
        label: "Рамки и украшения",
        hint: "своя GIF-обводка, украшения, цвет ника, темы",
        icon: Palette,
        run: () => openSettingsSection(null, "decor"),
      },
      {
        id: "market",
        label: "Маркет украшений",
        hint: "купить и продать рамки и украшения",
        icon: ShoppingBag,
        run: () => openMarket(),
      },
    ],
  },
  {
    title: "Для создателей",
    items: [
      {
        id: "wizard",
        label: "Конструктор сообщества",
        hint: "сервер по шаблону за 6 шагов",
        icon: Wand2,
        run: () => {
          if (!openCommunityWizard()) joinModal();
        },
      },
      {
        id: "bots",
        label: "Боты сервера",
        hint: "конструктор ботов: «когда… если… то…»",
        icon: Bot,
        needsGuild: true,
        run: () => useChatStore.getState().setShowServerSettings(true, "bots"),
      },
      {
        id: "ai-settings",
        label: "ИИ · Tovrin",
        hint: "аккаунт Tovrin и локальный ИИ",
        icon: Cpu,
        run: () => openSettingsSection("tovrin-settings", "ai"),
      },
      {
        id: "api",
        label: "API и серверы",
        hint: "ключи разработчика, адреса серверов",
        icon: KeyRound,
        run: () => openSettingsSection("dev-api-settings", "advanced"),
      },
    ],
  },
  {
    title: "Приложение",
    items: [
      { id: "news", label: "Что нового", icon: Newspaper, run: homeTab("news") },
      { id: "help", label: "Помощь", icon: HelpCircle, run: homeTab("help") },
      {
        id: "support",
        label: "Поддержка",
        hint: "Tovrin AI ответит сразу, при необходимости — человек",
        icon: LifeBuoy,
        run: openSupportChat,
      },
      { id: "bug", label: "Сообщить об ошибке", icon: Bug, run: openBugReport },
      {
        id: "settings",
        label: "Настройки",
        hint: "профиль, уведомления, звук",
        icon: Settings,
        run: () => openSettingsSection(null, "basic"),
      },
    ],
  },
];

function close(): void {
  useUserMenuStore.getState().closeUserMenu();
}

export function MoreSheet({ bottom }: { bottom: string }) {
  const open = useUserMenuStore((s) => s.open);
  const hub = useHub((s) => s.page);
  const guildShown = useChatStore((s) => s.view === "guild" && !!s.selectedGuildId);
  const ownId = useAuthStore((s) => s.userId);
  const user = useAuthStore((s) => s.user);
  const held = useChatStore((s) => (ownId ? s.users[ownId] : undefined));
  const me = held ?? user ?? null;

  useEscapeLayer(open, close);

  if (!open) return null;
  const name = me ? me.display_name || me.username || "Мой профиль" : "Мой профиль";
  const color = nameColorOf(me);
  const choose = (item: MoreItem) => {
    close();
    closeDrawer();
    item.run();
  };

  return (
    <div className="tv-more-layer" style={{ bottom }}>
      <div className="tv-scrim" data-testid="more-scrim" onClick={close} />
      <div
        className="tv-more-sheet"
        role="dialog"
        aria-modal="true"
        aria-label="Ещё"
        data-testid="more-sheet"
      >
        <div className="tv-more-head">
          <button
            type="button"
            className="tv-more-me"
            onClick={() => {
              close();
              closeDrawer();
              if (ownId) useChatStore.getState().setProfileUserId(ownId);
            }}
          >
            {me ? <Avatar user={me} size={40} /> : <span className="tv-more-unknown">?</span>}
            <span className="tv-more-me-text">
              <span className="tv-more-me-name" style={color ? { color } : undefined}>
                {name}
              </span>
              <span className="tv-more-caption">Мой профиль</span>
            </span>
          </button>
          <button
            type="button"
            className="tv-nbtn"
            title="Закрыть"
            aria-label="Закрыть"
            onClick={close}
          >
            <X size={18} />
          </button>
        </div>
        <div className="tv-more-body">
          {MORE_SECTIONS.map((section) => (
            <section key={section.title} className="tv-more-section">
              <h3>{section.title}</h3>
              {section.items
                .filter((item) => !item.needsGuild || guildShown)
                .map((item) => (
                  <NarrowMenuItem
                    key={item.id}
                    icon={item.icon}
                    label={item.label}
                    hint={item.hint}
                    active={item.marks !== undefined && hub === item.marks}
                    onClick={() => choose(item)}
                  />
                ))}
            </section>
          ))}
        </div>
      </div>
    </div>
  );
}

export function NarrowMenuItem({
  icon: Icon,
  label,
  hint,
  active = false,
  onClick,
}: {
  icon: LucideIcon;
  label: string;
  hint?: string;
  active?: boolean;
  onClick(): void;
}) {
  return (
    <button
      type="button"
      className={`tv-narrow-item${active ? " tv-narrow-item-on" : ""}`}
      aria-current={active ? "page" : undefined}
      onClick={onClick}
    >
      <Icon size={18} aria-hidden="true" />
      <span className="tv-narrow-item-text">
        <span>{label}</span>
        {hint && <span className="tv-narrow-item-hint">{hint}</span>}
      </span>
    </button>
  );
}
