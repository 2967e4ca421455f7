// The settings modal's sections and groups, and opening it at a section.
import { useChatStore } from "@engine/chatStore";
import { useSettingsNavStore } from "./layoutStores";

export type SettingsGroupId = "basic" | "decor" | "shop" | "ai" | "advanced";

export interface SettingsSection {
  id: string;
  label: string;
  group: SettingsGroupId;
}

export const SETTINGS_SECTIONS: readonly SettingsSection[] = [
  { id: "profile-settings", label: "Профиль", group: "basic" },
  { id: "decor-settings", label: "Украшения", group: "decor" },
  { id: "appearance-settings", label: "Оформление", group: "decor" },
  { id: "quick-replies-settings", label: "Быстрые ответы", group: "basic" },
  { id: "audio-settings", label: "Голос и звук", group: "basic" },
  { id: "network-settings", label: "Сеть", group: "basic" },
  { id: "shop-settings", label: "Магазин", group: "shop" },
  { id: "boost-settings", label: "Бусты", group: "shop" },
  { id: "tovrin-settings", label: "ИИ · Tovrin", group: "ai" },
  { id: "server-settings-list", label: "Серверы", group: "advanced" },
  { id: "dev-api-settings", label: "API для разработчиков", group: "advanced" },
  { id: "support-settings", label: "Поддержка", group: "basic" },
];

/** Sections with a group but no entry in the list. */
export const FURTHER_SECTIONS: Readonly<Record<string, SettingsGroupId>> = {
  "market-settings": "shop",
  "core-staff-settings": "shop",
  "reward-badge-settings": "shop",
  "bug-admin-settings": "shop",
  "tovrin-account": "ai",
  "about-settings": "basic",
  "push-settings": "basic",
  "overlay-settings": "basic",
};

export const SETTINGS_GROUPS: readonly { id: SettingsGroupId; label: string; hint: string }[] = [
  { id: "basic", label: "Основное", hint: "профиль, пароль, уведомления, звук" },
  {
    id: "decor",
    label: "Украшения и оформление",
    hint: "рамки, своя GIF-обводка, украшения, цвет ника, темы",
  },
  { id: "shop", label: "Магазин Vyre", hint: "токены, маркет и бусты" },
  { id: "ai", label: "ИИ · Tovrin", hint: "аккаунт Tovrin и локальный ИИ" },
  { id: "advanced", label: "Для разработчиков", hint: "адреса серверов и API-ключи" },
];

export function settingsGroupOf(section: string | null | undefined): SettingsGroupId | null {
  if (!section) return null;
  return (
    SETTINGS_SECTIONS.find((s) => s.id === section)?.group ?? FURTHER_SECTIONS[section] ?? null
  );
}

export function settingsGroupVisible(
  narrow: boolean,
  chosen: string | null | undefined,
  group: string,
): boolean {
  return !narrow || (chosen || "basic") === group;
}

export function openSettingsSection(
  section: string | null = null,
  group: string | null = null,
): void {
  useSettingsNavStore.setState({ section, group: group ?? settingsGroupOf(section) });
  useChatStore.getState().setShowSettings(true);
}
