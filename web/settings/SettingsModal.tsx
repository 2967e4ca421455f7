// The settings modal: sections by group, opened at the section the navigation store asks for.
import { X } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { AiSettingsSection } from "@assistant/AiSettingsSection";
import { useChatStore } from "@engine/chatStore";
import { APP_VERSION } from "@shell/appVersion";
import { LanguageSettings } from "@shell/LanguageSettings";
import { useEscapeLayer } from "@shell/escape";
import { useSettingsNavStore } from "@shell/layoutStores";
import {
  DND_DURATIONS,
  dndLabel,
  previewNotificationSound,
  setDesktopNotificationsEnabled,
  setDnd,
  setSoundsMuted,
} from "@shell/notifications";
import { isDesktopShell, useMobileLayout } from "@shell/platform";
import { useAuthStore } from "@shell/session";
import { useSettingsStore } from "@shell/settings";
import {
  SETTINGS_GROUPS,
  SETTINGS_SECTIONS,
  settingsGroupOf,
  settingsGroupVisible,
} from "@shell/settingsNav";
import { openWhatsNew } from "./changelog";
import { openBugReport, openSupportChat } from "./support";

function Toggle({
  label,
  checked,
  onChange,
}: {
  label: string;
  checked: boolean;
  onChange(on: boolean): void;
}) {
  return (
    <label className="tv-check">
      <input type="checkbox" checked={checked} onChange={(e) => onChange(e.target.checked)} />
      <span>{label}</span>
    </label>
  );
}

function Volume({
  label,
  value,
  onChange,
}: {
  label: string;
  value: number;
  onChange(v: number): void;
}) {
  return (
    <label className="tv-range">
      <span>{`${label}: ${Math.round(value * 100)}%`}</span>
      <input
        type="range"
        min={0}
        max={1}
        step={0.05}
        value={value}
        onChange={(e) => onChange(Number(e.target.value))}
      />
    </label>
  );
}

function NotificationSection() {
  const s = useSettingsStore();
  const [note, setNote] = useState<string | null>(null);
  return (
    <>
      <h3>Уведомления</h3>
      <Toggle
        label="Всплывающие уведомления"
        checked={s.desktopNotifications}
        onChange={(on) => void setDesktopNotificationsEnabled(on).then(setNote)}
      />
      {note && <p className="tv-notice-text">{note}</p>}
      <Toggle
        label="Звук упоминаний и сообщений"
        checked={s.mentionSound}
        onChange={s.setMentionSound}
      />
      <Toggle
        label="Выключить звук уведомлений на всех устройствах"
        checked={s.soundsMuted}
        onChange={(on) => void setSoundsMuted(on)}
      />
      <p className="tv-label">{dndLabel(s.dndUntil) || "Режим «Не беспокоить» выключен"}</p>
      <div className="tv-row tv-wrap">
        {DND_DURATIONS.map((d) => (
          <button
            key={d.seconds}
            type="button"
            className="tv-btn"
            onClick={() => void setDnd(d.seconds)}
          >
            {d.label}
          </button>
        ))}
        <button type="button" className="tv-btn" onClick={() => void setDnd(0)}>
          Выключить
        </button>
      </div>
    </>
  );
}

function AudioSection() {
  const s = useSettingsStore();
  return (
    <>
      <h3>Голос и звук</h3>
      <Volume
        label="Громкость сообщений"
        value={s.messageVolume}
        onChange={(v) => s.setPartial({ messageVolume: v })}
      />
      <Volume
        label="Громкость звонков"
        value={s.callVolume}
        onChange={(v) => s.setPartial({ callVolume: v })}
      />
      <Toggle
        label="Звук начала трансляции"
        checked={s.streamStartSound !== false}
        onChange={(on) => s.setPartial({ streamStartSound: on })}
      />
      <div className="tv-row tv-wrap">
        <button
          type="button"
          className="tv-btn"
          onClick={() => previewNotificationSound("message")}
        >
          Проверить звук сообщения
        </button>
        <button type="button" className="tv-btn" onClick={() => previewNotificationSound("call")}>
          Проверить звонок
        </button>
        <button type="button" className="tv-btn" onClick={() => previewNotificationSound("stream")}>
          Проверить звук трансляции
        </button>
      </div>
      <NotificationSection />
    </>
  );
}

function ProfileSection() {
  const user = useAuthStore((s) => s.user);
  const username = useAuthStore((s) => s.username);
  return (
    <>
      <h3>Профиль</h3>
      <p>
        <strong>{user?.display_name || user?.username || username}</strong>
        {(user?.username || username) && (
          <span className="tv-muted">{` @${user?.username || username}`}</span>
        )}
      </p>
      <LanguageSettings />
    </>
  );
}

function NetworkSection() {
  const s = useSettingsStore();
  return (
    <>
      <h3>Сеть</h3>
      <p className="tv-muted">{`Сервер: ${s.apiBase}`}</p>
      {isDesktopShell() && (
        <>
          <Toggle
            label="Сворачивать в трей при закрытии"
            checked={s.closeToTray}
            onChange={(on) => s.setPartial({ closeToTray: on })}
          />
          <Toggle
            label="Скрывать окно при показе экрана"
            checked={s.hideFromCapture}
            onChange={(on) => s.setPartial({ hideFromCapture: on })}
          />
        </>
      )}
    </>
  );
}

function SupportSection() {
  return (
    <>
      <h3>Поддержка</h3>
      <div className="tv-row tv-wrap">
        <button type="button" className="tv-btn" onClick={openSupportChat}>
          Написать в поддержку
        </button>
        <button type="button" className="tv-btn" onClick={openBugReport}>
          Сообщить об ошибке
        </button>
        <button type="button" className="tv-btn" onClick={openWhatsNew}>
          Что нового
        </button>
      </div>
      <p className="tv-muted">{`Версия ${APP_VERSION}`}</p>
    </>
  );
}

const CONTENT: Record<string, () => ReactNode> = {
  "profile-settings": () => <ProfileSection />,
  "audio-settings": () => <AudioSection />,
  "push-settings": () => <NotificationSection />,
  "network-settings": () => <NetworkSection />,
  "support-settings": () => <SupportSection />,
  "tovrin-settings": () => <AiSettingsSection />,
  "about-settings": () => <SupportSection />,
};

export function SettingsModal() {
  const open = useChatStore((s) => s.showSettings);
  const narrow = useMobileLayout((s) => s.mobile);
  const nav = useSettingsNavStore();
  const [section, setSection] = useState("profile-settings");
  const [group, setGroup] = useState<string | null>(null);

  // Opens at the asked section, then forgets the ask.
  useEffect(() => {
    if (!open || (!nav.section && !nav.group)) return;
    if (nav.section) setSection(nav.section);
    setGroup(nav.group ?? settingsGroupOf(nav.section));
    useSettingsNavStore.setState({ section: null, group: null });
  }, [open, nav.section, nav.group]);

  useEscapeLayer(open, () => useChatStore.getState().setShowSettings(false));

  if (!open) return null;
  const close = () => useChatStore.getState().setShowSettings(false);
  const shown =
    CONTENT[section] ??
    (() => <p className="tv-muted">Этот раздел появится в следующем обновлении.</p>);
  const label = SETTINGS_SECTIONS.find((s) => s.id === section)?.label;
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
              {SETTINGS_GROUPS.map((g) => (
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
          {SETTINGS_GROUPS.filter((g) => settingsGroupVisible(narrow, group, g.id)).map((g) => (
            <div key={g.id} className="tv-settings-group">
              <p className="tv-category" title={g.hint}>
                {g.label}
              </p>
              {SETTINGS_SECTIONS.filter((s) => s.group === g.id).map((s) => (
                <button
                  key={s.id}
                  type="button"
                  className={`tv-channel${section === s.id ? " tv-channel-on" : ""}`}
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
        <div className="tv-settings-body">
          <button
            type="button"
            className="tv-icon-btn tv-settings-close"
            title="Закрыть"
            onClick={close}
          >
            <X size={18} />
          </button>
          {label && <p className="tv-muted tv-small">{label}</p>}
          {shown()}
        </div>
      </div>
    </div>
  );
}
