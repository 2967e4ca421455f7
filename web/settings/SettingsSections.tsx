// The settings pages: each edits its own fields of the settings store, the appearance and
// the language; every change is stored at once.
import { useEffect, useState, type ReactNode } from "react";
import { useChatStore } from "@engine/chatStore";
import { APP_VERSION } from "@shell/update/appVersion";
import { LanguageSettings } from "@shell/translator/LanguageSettings";
import {
  DND_DURATIONS,
  dndLabel,
  previewNotificationSound,
  setDesktopNotificationsEnabled,
  setChannelNotify,
  setDnd,
  setSoundsMuted,
} from "@shell/notifications/notifications";
import { OVERLAY_CORNERS } from "@shell/overlay/overlayCorners";
import { isDesktopShell } from "@shell/platform/platform";
import { parseServerList } from "@shell/settings/serverList";
import { chooseApiServer } from "@shell/startup/servers";
import { useAuthStore } from "@shell/session/session";
import { useSettingsStore, type AppSettings, type NotifyLevel } from "@shell/settings/settings";
import { dmTitle } from "@shell/navigation/title";
import { CUSTOM_COLOURS, readAppearance, saveAppearance, THEMES } from "./appearance";
import { openWhatsNew } from "./changelog";
import { keyCodeFromKey, shortcutFromKey } from "./shortcut";
import { openBugReport, openSupportChat } from "./support";
import "./settings.css";

let fieldIds = 0;
function useFieldId(): string {
  const [id] = useState(() => `tv-set-${++fieldIds}`);
  return id;
}

export function Toggle({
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

type BooleanSetting = {
  [K in keyof AppSettings]-?: AppSettings[K] extends boolean ? K : never;
}[keyof AppSettings];

/** A checkbox bound to one on/off setting of the store. */
function SettingToggle({ label, setting }: { label: string; setting: BooleanSetting }) {
  const checked = useSettingsStore((s) => s[setting]);
  const setPartial = useSettingsStore((s) => s.setPartial);
  return (
    <Toggle label={label} checked={checked} onChange={(on) => setPartial({ [setting]: on })} />
  );
}

/** A slider with its value beside the label; the label is its own text, so it translates. */
function Percent({
  label,
  value,
  max = 1,
  onChange,
}: {
  label: string;
  value: number;
  max?: number;
  onChange(v: number): void;
}) {
  const id = useFieldId();
  return (
    <div className="tv-range">
      <span className="tv-range-head">
        <label htmlFor={id}>{label}</label>
        <output htmlFor={id}>{`${Math.round(value * 100)}%`}</output>
      </span>
      <input
        id={id}
        type="range"
        min={0}
        max={max}
        step={0.05}
        value={value}
        onChange={(e) => onChange(Number(e.target.value))}
      />
    </div>
  );
}

function Field({
  label,
  hint,
  children,
}: {
  label: string;
  hint?: string;
  children(id: string): ReactNode;
}) {
  const id = useFieldId();
  return (
    <div className="tv-set-field">
      <label className="tv-set-label" htmlFor={id}>
        {label}
      </label>
      {children(id)}
      {hint && <span className="tv-muted tv-small">{hint}</span>}
    </div>
  );
}

function Block({ title, id, children }: { title: string; id: string; children: ReactNode }) {
  return (
    <section className="tv-set-block" data-section={id}>
      <h3>{title}</h3>
      {children}
    </section>
  );
}

/** Waits for a key press and hands it on; Escape or a click elsewhere gives up. */
function KeyCapture({
  label,
  value,
  read,
  onChange,
}: {
  label: string;
  value: string;
  read(e: KeyboardEvent): string | null;
  onChange(v: string): void;
}) {
  const [waiting, setWaiting] = useState(false);
  useEffect(() => {
    if (!waiting) return;
    const onKey = (e: KeyboardEvent) => {
      // The capture takes the key: Escape here cancels it and no dialog closes.
      e.preventDefault();
      e.stopPropagation();
      if (e.key === "Escape") {
        setWaiting(false);
        return;
      }
      const got = read(e);
      if (got) {
        onChange(got);
        setWaiting(false);
      }
    };
    window.addEventListener("keydown", onKey, { capture: true });
    return () => window.removeEventListener("keydown", onKey, { capture: true });
  }, [waiting, read, onChange]);
  return (
    <div className="tv-set-field">
      <span className="tv-set-label">{label}</span>
      <button
        type="button"
        className="tv-btn tv-set-key"
        aria-label={label}
        onClick={() => setWaiting(true)}
        onBlur={() => setWaiting(false)}
      >
        {waiting ? <span>Нажмите клавишу…</span> : <kbd data-i18n-skip="">{value}</kbd>}
      </button>
    </div>
  );
}

// ---- profile ------------------------------------------------------------------------------

export function ProfileSection() {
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

// ---- voice and sound ------------------------------------------------------------------------

export function VolumeSection() {
  const s = useSettingsStore();
  const users = useChatStore((c) => c.users);
  const nameOf = (id: string) => users[id]?.display_name || users[id]?.username || id.slice(0, 8);
  const people = [...new Set([...Object.keys(s.userVolumes), ...Object.keys(s.localMutes)])];
  return (
    <Block title="Громкость" id="volume">
      <Percent
        label="Громкость сообщений"
        value={s.messageVolume}
        onChange={(v) => s.setPartial({ messageVolume: v })}
      />
      <Percent
        label="Громкость звонков"
        value={s.callVolume}
        onChange={(v) => s.setPartial({ callVolume: v })}
      />
      <Percent
        label="Громкость видео и голосовых сообщений"
        value={s.mediaVolume}
        onChange={(v) => s.setPartial({ mediaVolume: v })}
      />
      <Percent
        label="Усиление микрофона"
        value={s.inputGain}
        max={2}
        onChange={(v) => s.setPartial({ inputGain: v })}
      />
      {people.length > 0 && (
        <>
          <p className="tv-label">Участники голосовых каналов</p>
          {people.map((id) => (
            <div key={id} className="tv-set-person">
              <Percent
                label={nameOf(id)}
                value={s.userVolumes[id] ?? 1}
                max={2}
                onChange={(v) => s.setUserVolume(id, v)}
              />
              <Toggle
                label="Заглушён для меня"
                checked={s.localMutes[id] === true}
                onChange={(on) => s.setLocalMute(id, on)}
              />
            </div>
          ))}
        </>
      )}
    </Block>
  );
}

export function VoiceProcessingSection() {
  const s = useSettingsStore();
  return (
    <Block title="Обработка голоса" id="voice">
      <SettingToggle label="Шумоподавление" setting="noiseSuppression" />
      <SettingToggle label="Нейросетевое шумоподавление" setting="rnnoise" />
      <SettingToggle label="Шумовой порог (тишина между фразами)" setting="noiseGate" />
      <SettingToggle label="Эхоподавление" setting="echoCancellation" />
      <SettingToggle label="Автоматическая регулировка усиления" setting="autoGainControl" />
      <SettingToggle label="Реакции жестами на камеру" setting="gestureMemes" />
      <SettingToggle label="Рация (говорить по нажатию клавиши)" setting="pttEnabled" />
      <KeyCapture
        label="Клавиша рации"
        value={s.pttKey}
        read={keyCodeFromKey}
        onChange={(v) => s.setPartial({ pttKey: v })}
      />
      {isDesktopShell() && (
        <SettingToggle label="Рация работает и когда окно не в фокусе" setting="pttGlobal" />
      )}
    </Block>
  );
}

export function AudioSection() {
  return (
    <>
      <h3>Голос и звук</h3>
      <VolumeSection />
      <VoiceProcessingSection />
    </>
  );
}

// ---- devices -------------------------------------------------------------------------------

type DeviceKind = "audioinput" | "audiooutput" | "videoinput";

function useDevices(): { list: MediaDeviceInfo[]; failed: boolean } {
  const [state, setState] = useState<{ list: MediaDeviceInfo[]; failed: boolean }>({
    list: [],
    failed: false,
  });
  useEffect(() => {
    const media = typeof navigator !== "undefined" ? navigator.mediaDevices : undefined;
    if (!media?.enumerateDevices) {
      setState({ list: [], failed: true });
      return;
    }
    let live = true;
    const load = () =>
      media.enumerateDevices().then(
        (list) => live && setState({ list, failed: false }),
        () => live && setState({ list: [], failed: true }),
      );
    void load();
    media.addEventListener?.("devicechange", load);
    return () => {
      live = false;
      media.removeEventListener?.("devicechange", load);
    };
  }, []);
  return state;
}

const UNNAMED: Record<DeviceKind, (n: number) => string> = {
  audioinput: (n) => `Микрофон ${n}`,
  audiooutput: (n) => `Динамики ${n}`,
  videoinput: (n) => `Камера ${n}`,
};

function DeviceSelect({
  label,
  kind,
  devices,
  value,
  onChange,
}: {
  label: string;
  kind: DeviceKind;
  devices: MediaDeviceInfo[];
  value: string;
  onChange(id: string): void;
}) {
  const own = devices.filter((d) => d.kind === kind && d.deviceId && d.deviceId !== "default");
  const known = value === "" || own.some((d) => d.deviceId === value);
  return (
    <Field label={label}>
      {(id) => (
        <select
          id={id}
          className="tv-input"
          value={value}
          onChange={(e) => onChange(e.target.value)}
        >
          <option value="">Системное по умолчанию</option>
          {own.map((d, i) => (
            <option key={d.deviceId} value={d.deviceId}>
              {d.label || UNNAMED[kind](i + 1)}
            </option>
          ))}
          {!known && <option value={value}>Выбранное устройство не подключено</option>}
        </select>
      )}
    </Field>
  );
}

export function DevicesSection() {
  const s = useSettingsStore();
  const { list, failed } = useDevices();
  const unnamed = list.length > 0 && list.every((d) => !d.label);
  return (
    <Block title="Устройства" id="devices">
      {failed && <p className="tv-notice-text">Список устройств недоступен в этом окружении.</p>}
      {unnamed && (
        <p className="tv-muted tv-small">
          Названия устройств появятся после того, как вы разрешите доступ к микрофону или камере.
        </p>
      )}
      <DeviceSelect
        label="Микрофон"
        kind="audioinput"
        devices={list}
        value={s.audioInputId}
        onChange={(id) => s.setPartial({ audioInputId: id })}
      />
      <DeviceSelect
        label="Динамики"
        kind="audiooutput"
        devices={list}
        value={s.audioOutputId}
        onChange={(id) => s.setPartial({ audioOutputId: id })}
      />
      <DeviceSelect
        label="Камера"
        kind="videoinput"
        devices={list}
        value={s.videoInputId}
        onChange={(id) => s.setPartial({ videoInputId: id })}
      />
      <SettingToggle label="Зеркалить своё видео" setting="mirrorSelfPreview" />
    </Block>
  );
}

// ---- notifications and sounds ----------------------------------------------------------------

const LEVELS: { id: NotifyLevel; label: string }[] = [
  { id: "all", label: "Все сообщения" },
  { id: "mentions", label: "Только упоминания" },
  { id: "none", label: "Ничего" },
];

function LevelSelect({
  label,
  value,
  onChange,
}: {
  label: string;
  value: NotifyLevel;
  onChange(level: NotifyLevel): void;
}) {
  return (
    <Field label={label}>
      {(id) => (
        <select
          id={id}
          className="tv-input"
          value={value}
          onChange={(e) => onChange(e.target.value as NotifyLevel)}
        >
          {LEVELS.map((l) => (
            <option key={l.id} value={l.id}>
              {l.label}
            </option>
          ))}
        </select>
      )}
    </Field>
  );
}

/** The levels set for single channels and DMs (from their menus), each changeable here. */
function ChannelLevels() {
  const levels = useSettingsStore((s) => s.channelNotify);
  const ready = useChatStore((c) => c.readyGuilds);
  const dms = useChatStore((c) => c.dms);
  const users = useChatStore((c) => c.users);
  const me = useAuthStore((s) => s.userId);
  const nameOf = (id: string): string => {
    for (const g of Object.values(ready)) {
      const ch = g.channels?.find((c) => c.id === id);
      if (ch) return `# ${ch.name}`;
    }
    const dm = dms.find((d) => d.id === id);
    return dm ? `@ ${dmTitle(dm, users, me)}` : id;
  };
  const entries = Object.entries(levels);
  if (entries.length === 0) return null;
  return (
    <Block title="Уведомления каналов и диалогов" id="channel-notify">
      {entries.map(([id, level]) => (
        <LevelSelect
          key={id}
          label={nameOf(id)}
          value={level}
          onChange={(next) => setChannelNotify(id, next)}
        />
      ))}
    </Block>
  );
}

const SPEEDS = [1, 1.5, 2];

export function NotificationSection() {
  const s = useSettingsStore();
  const guilds = useChatStore((c) => c.guilds);
  const [note, setNote] = useState<string | null>(null);
  const speed = SPEEDS.includes(s.voiceSpeed ?? 1) ? (s.voiceSpeed ?? 1) : 1;
  return (
    <>
      <h3>Уведомления и звуки</h3>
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
        label="Звук начала трансляции"
        checked={s.streamStartSound !== false}
        onChange={(on) => s.setPartial({ streamStartSound: on })}
      />
      <Toggle
        label="Выключить звук уведомлений на всех устройствах"
        checked={s.soundsMuted}
        onChange={(on) => void setSoundsMuted(on)}
      />
      <Field label="Скорость голосовых сообщений">
        {(id) => (
          <select
            id={id}
            className="tv-input"
            value={String(speed)}
            onChange={(e) => s.setPartial({ voiceSpeed: Number(e.target.value) })}
          >
            {SPEEDS.map((v) => (
              <option key={v} value={String(v)}>{`${v}×`}</option>
            ))}
          </select>
        )}
      </Field>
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
      <Block title="Не беспокоить" id="dnd">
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
      </Block>
      {guilds.length > 0 && (
        <Block title="Уведомления серверов" id="guild-notify">
          {guilds.map((g) => (
            <LevelSelect
              key={g.id}
              label={g.name}
              value={s.guildNotify[g.id] ?? "all"}
              onChange={(level) =>
                s.setPartial({ guildNotify: { ...s.guildNotify, [g.id]: level } })
              }
            />
          ))}
        </Block>
      )}
      <ChannelLevels />
    </>
  );
}

// ---- overlay ---------------------------------------------------------------------------------

export function OverlaySection() {
  const s = useSettingsStore();
  return (
    <>
      <h3>Оверлей в играх</h3>
      <SettingToggle label="Показывать оверлей голосового канала" setting="overlayEnabled" />
      <KeyCapture
        label="Сочетание клавиш оверлея"
        value={s.overlayHotkey}
        read={shortcutFromKey}
        onChange={(v) => s.setPartial({ overlayHotkey: v })}
      />
      <Field label="Положение на экране">
        {(id) => (
          <select
            id={id}
            className="tv-input"
            value={s.overlayCorner}
            onChange={(e) => s.setPartial({ overlayCorner: e.target.value })}
          >
            {OVERLAY_CORNERS.map((c) => (
              <option key={c.id} value={c.id}>
                {c.label}
              </option>
            ))}
          </select>
        )}
      </Field>
      {!isDesktopShell() && (
        <p className="tv-muted tv-small">
          Оверлей поверх игр работает в приложении Tovrin Vyre для ПК.
        </p>
      )}
    </>
  );
}

// ---- appearance ------------------------------------------------------------------------------

export function AppearanceSection() {
  const [look, setLook] = useState(readAppearance);
  const [failed, setFailed] = useState(false);
  const save = (next: typeof look) => {
    setLook(next);
    setFailed(!saveAppearance(next));
  };
  const current = (id: string) =>
    look.colors[id] ??
    (getComputedStyle(document.documentElement).getPropertyValue(`--tv-${id}`).trim() || "#000000");
  return (
    <>
      <h3>Оформление</h3>
      <div className="tv-set-themes" role="radiogroup" aria-label="Тема">
        {THEMES.map((t) => (
          <label key={t.id} className={`tv-set-theme${look.theme === t.id ? " tv-set-on" : ""}`}>
            <input
              type="radio"
              name="tv-theme"
              checked={look.theme === t.id}
              onChange={() => save({ ...look, theme: t.id })}
            />
            <span>{t.label}</span>
          </label>
        ))}
      </div>
      <Block title="Свои цвета" id="colours">
        {CUSTOM_COLOURS.map((c) => (
          <Field key={c.id} label={c.label}>
            {(id) => (
              <input
                id={id}
                type="color"
                className="tv-set-colour"
                value={toHex(current(c.id))}
                onChange={(e) =>
                  save({ ...look, colors: { ...look.colors, [c.id]: e.target.value } })
                }
              />
            )}
          </Field>
        ))}
        <button
          type="button"
          className="tv-btn"
          disabled={Object.keys(look.colors).length === 0}
          onClick={() => save({ ...look, colors: {} })}
        >
          Сбросить цвета
        </button>
      </Block>
      {failed && <p className="tv-notice-text">Не удалось сохранить оформление на устройстве.</p>}
    </>
  );
}

/** A colour input takes only "#rrggbb". */
function toHex(value: string): string {
  const v = value.trim().toLowerCase();
  if (/^#[0-9a-f]{6}$/.test(v)) return v;
  if (/^#[0-9a-f]{3}$/.test(v)) return `#${[...v.slice(1)].map((c) => c + c).join("")}`;
  const rgb = /^rgba?\((\d+)[,\s]+(\d+)[,\s]+(\d+)/.exec(v);
  if (rgb) {
    return `#${rgb
      .slice(1, 4)
      .map((n) => Math.min(255, Number(n)).toString(16).padStart(2, "0"))
      .join("")}`;
  }
  return "#000000";
}

// ---- network ---------------------------------------------------------------------------------

type ServerNote = { ok: boolean; text: string } | null;

/**
 * Saves the user's own server list; with more than one server the fastest ready one of the
 * newest cluster becomes the server in use, with one it is used as it is.
 */
export async function saveServerList(text: string): Promise<ServerNote> {
  const list = parseServerList(text);
  const store = useSettingsStore.getState();
  store.setServers(list);
  if (list.length === 0)
    return { ok: true, text: "Список очищен: используются встроенные серверы" };
  const [only] = list;
  if (list.length === 1 && only) {
    store.setApiBase(only);
    return { ok: true, text: `Сервер: ${only}` };
  }
  const choice = await chooseApiServer().catch(() => undefined);
  if (choice) return { ok: true, text: `Выбран сервер: ${choice.url}` };
  return {
    ok: false,
    text: `Ни один сервер из списка не готов; остаётся ${useSettingsStore.getState().apiBase}`,
  };
}

export function NetworkSection() {
  const s = useSettingsStore();
  const [text, setText] = useState(() => s.servers.join("\n"));
  const [busy, setBusy] = useState(false);
  const [note, setNote] = useState<ServerNote>(null);
  const save = () => {
    setBusy(true);
    setNote(null);
    void saveServerList(text)
      .then((n) => {
        setNote(n);
        setText(useSettingsStore.getState().servers.join("\n"));
      })
      .finally(() => setBusy(false));
  };
  return (
    <>
      <h3>Сеть</h3>
      <p className="tv-muted">
        <span>Сервер: </span>
        <span data-i18n-skip="" data-testid="api-base">
          {s.apiBase}
        </span>
      </p>
      <Block title="Свои API-серверы" id="servers">
        <Field
          label="Адреса серверов"
          hint="По одному в строке. Пустой список — встроенные серверы."
        >
          {(id) => (
            <textarea
              id={id}
              className="tv-input tv-set-servers"
              value={text}
              spellCheck={false}
              placeholder="https://api.example.com"
              onChange={(e) => setText(e.target.value)}
            />
          )}
        </Field>
        <div className="tv-row">
          <button type="button" className="tv-btn tv-btn-accent" disabled={busy} onClick={save}>
            {busy ? "Проверяем серверы…" : "Сохранить"}
          </button>
        </div>
        {note && (
          <p className={note.ok ? "tv-muted" : "tv-notice-text"} data-testid="servers-note">
            {note.text}
          </p>
        )}
      </Block>
      <Block title="Свои TURN-серверы" id="turn">
        <Field label="Адреса TURN" hint="turn: или turns:, через пробел или запятую">
          {(id) => (
            <input
              id={id}
              className="tv-input"
              value={s.turnUrls}
              spellCheck={false}
              onChange={(e) => s.setPartial({ turnUrls: e.target.value })}
            />
          )}
        </Field>
        <Field label="Имя пользователя TURN">
          {(id) => (
            <input
              id={id}
              className="tv-input"
              value={s.turnUsername}
              autoComplete="off"
              onChange={(e) => s.setPartial({ turnUsername: e.target.value })}
            />
          )}
        </Field>
        <Field label="Пароль TURN">
          {(id) => (
            <input
              id={id}
              className="tv-input"
              type="password"
              value={s.turnCredential}
              autoComplete="off"
              onChange={(e) => s.setPartial({ turnCredential: e.target.value })}
            />
          )}
        </Field>
      </Block>
    </>
  );
}

// ---- window and device behaviour ---------------------------------------------------------------

export function WindowSection() {
  const s = useSettingsStore();
  return (
    <>
      <h3>Окно</h3>
      <SettingToggle label="Сворачивать в трей при закрытии" setting="closeToTray" />
      <SettingToggle label="Скрывать окно при показе экрана" setting="hideFromCapture" />
      <Toggle
        label="Запускать ботов серверов на этом устройстве"
        checked={s.botHost !== false}
        onChange={(on) => s.setPartial({ botHost: on })}
      />
    </>
  );
}

// ---- support ---------------------------------------------------------------------------------

export function SupportSection() {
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
