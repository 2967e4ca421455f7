// The settings modal: the sections that have pages, by group, opened at the section the
// navigation store asks for.
import { X } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { AiSettingsSection } from "@assistant/AiSettingsSection";
import { useChatStore } from "@engine/chatStore";
import { useEscapeLayer } from "@shell/dialogs/escape";
import { useSettingsNavStore } from "@shell/navigation/layoutStores";
import { isDesktopShell, useMobileLayout } from "@shell/platform/platform";
import {
  SETTINGS_GROUPS,
  SETTINGS_SECTIONS,
  settingsGroupVisible,
  type SettingsGroupId,
} from "@shell/navigation/settingsNav";
import {
  AppearanceSection,
  AudioSection,
  DevicesSection,
  NetworkSection,
  NotificationSection,
  OverlaySection,
  ProfileSection,
  SupportSection,
  WindowSection,
} from "./SettingsSections";

interface ShownSection {
  id: string;
  label: string;
  group: SettingsGroupId;
  page(): ReactNode;
  /** Only where the setting does something. */
  shown?(): boolean;
}

function listed(id: string): { id: string; label: string; group: SettingsGroupId } {
  const hit = SETTINGS_SECTIONS.find((s) => s.id === id);
  if (!hit) throw new Error(`no settings section ${id}`);
  return hit;
}

/** The pages in the order the navigation shows them; sections without a page are not shown. */
export const SHOWN_SECTIONS: readonly ShownSection[] = [
  { ...listed("profile-settings"), page: () => <ProfileSection /> },
  { ...listed("audio-settings"), page: () => <AudioSection /> },
  { id: "devices-settings", label: "Устройства", group: "basic", page: () => <DevicesSection /> },
  {
    id: "push-settings",
    label: "Уведомления и звуки",
    group: "basic",
    page: () => <NotificationSection />,
  },
  { id: "overlay-settings", label: "Оверлей", group: "basic", page: () => <OverlaySection /> },
  { ...listed("network-settings"), page: () => <NetworkSection /> },
  {
    id: "window-settings",
    label: "Окно",
    group: "basic",
    page: () => <WindowSection />,
    shown: isDesktopShell,
  },
  { ...listed("support-settings"), page: () => <SupportSection /> },
  { ...listed("appearance-settings"), page: () => <AppearanceSection /> },
  { ...listed("tovrin-settings"), page: () => <AiSettingsSection /> },
];

/** Sections that other places open by name and whose fields live on another page. */
const SAME_PAGE: Readonly<Record<string, string>> = {
  "server-settings-list": "network-settings",
  "dev-api-settings": "network-settings",
  "about-settings": "support-settings",
  "tovrin-account": "tovrin-settings",
};

function visibleSections(): ShownSection[] {
  return SHOWN_SECTIONS.filter((s) => !s.shown || s.shown());
}

/** The page a section name opens: its own, the page that holds its fields, else the first. */
export function resolveSection(id: string | null | undefined): ShownSection {
  const all = visibleSections();
  const want = id ? (SAME_PAGE[id] ?? id) : null;
  // The profile page is always there, so the list is never empty.
  return all.find((s) => s.id === want) ?? (all[0] as ShownSection);
}

export function SettingsModal() {
  const open = useChatStore((s) => s.showSettings);
  const narrow = useMobileLayout((s) => s.mobile);
  const nav = useSettingsNavStore();
  const [section, setSection] = useState("profile-settings");
  const [group, setGroup] = useState<string | null>(null);

  // Opens at the asked section, then forgets the ask.
  useEffect(() => {
    if (!open || (!nav.section && !nav.group)) return;
    const target = nav.section
      ? resolveSection(nav.section)
      : (visibleSections().find((s) => s.group === nav.group) ?? resolveSection(null));
    setSection(target.id);
    setGroup(target.group);
    useSettingsNavStore.setState({ section: null, group: null });
  }, [open, nav.section, nav.group]);

  useEscapeLayer(open, () => useChatStore.getState().setShowSettings(false));

  if (!open) return null;
  const close = () => useChatStore.getState().setShowSettings(false);
  const sections = visibleSections();
  const shown = resolveSection(section);
  const groups = SETTINGS_GROUPS.filter((g) => sections.some((s) => s.group === g.id));
  return (
    <div className="tv-modal-backdrop" onClick={close}>
      <div
        className="tv-modal tv-settings"
        role="dialog"
        aria-modal="true"
        aria-label="Настройки"
        data-testid="settings-modal"
        onClick={(e) => e.stopPropagation()}
      >
        <nav className="tv-settings-nav">
          {narrow && (
            <div className="tv-tabs">
              {groups.map((g) => (
                <button
                  key={g.id}
                  type="button"
                  className={`tv-tab${(group || "basic") === g.id ? " tv-tab-on" : ""}`}
                  onClick={() => setGroup(g.id)}
                >
                  {g.label}
                </button>
              ))}
            </div>
          )}
          {groups
            .filter((g) => settingsGroupVisible(narrow, group, g.id))
            .map((g) => (
              <div key={g.id} className="tv-settings-group">
                <p className="tv-category" title={g.hint}>
                  {g.label}
                </p>
                {sections
                  .filter((s) => s.group === g.id)
                  .map((s) => (
                    <button
                      key={s.id}
                      type="button"
                      data-settings-section={s.id}
                      className={`tv-channel${shown.id === s.id ? " tv-channel-on" : ""}`}
                      onClick={() => {
                        setSection(s.id);
                        setGroup(g.id);
                      }}
                    >
                      {s.label}
                    </button>
                  ))}
              </div>
            ))}
        </nav>
        <div className="tv-settings-body" data-section-page={shown.id}>
          <button
            type="button"
            className="tv-icon-btn tv-settings-close"
            title="Закрыть"
            onClick={close}
          >
            <X size={18} />
          </button>
          {shown.page()}
        </div>
      </div>
    </div>
  );
}
