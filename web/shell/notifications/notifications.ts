// When the page raises a desktop notification and when it plays a message sound, and the
// user's notification preferences (do-not-disturb, muted sounds, levels per conversation).
import { useChatStore, findChannel, displayNameOf } from "@engine/chatStore";
import {
  playMessageChime,
  playSound,
  playRingTone,
  playStreamStart,
  resetChimeThrottle,
} from "@voice/sounds";
import { api } from "../session/api";
import { confirmDialog } from "../dialogs/confirm";
import { localeTag, translateText } from "../translator/i18n";
import { withoutKey } from "../platform/records";
import { framework } from "../platform/native";
import { SERVICE_WEB_HOST } from "../settings/serviceSite";
import {
  isDesktopShell,
  isNativeApp,
  nativeForeground,
  openAppSettings,
} from "../platform/platform";
import { isDndActive } from "../settings/dnd";
import { useSettingsStore, type NotifyLevel } from "../settings/settings";

export const PUSH_PREFS_PATH = "/api/v1/push/prefs";
export const PENDING_NOTIFICATION_MS = 20_000;
const BODY_LIMIT = 160;
const BODY_CUT = 157;

export const DND_DURATIONS: readonly { label: string; seconds: number }[] = [
  { label: "30 минут", seconds: 1800 },
  { label: "1 час", seconds: 3600 },
  { label: "8 часов", seconds: 28800 },
  { label: "24 часа", seconds: 86400 },
  { label: "Пока не выключу", seconds: -1 },
];

export type MentionKind = "direct" | "everyone" | null;

export interface IncomingMessage {
  ch: string;
  guildId: string | null;
  author: string;
  text: string;
  mention: MentionKind;
}

export interface MentionSelf {
  id: string;
  username?: string | null;
  displayName?: string | null;
}

/** What a mobile host's bridge offers for notifications; absent on the desktop. */
interface MobileNotifications {
  notify?(n: { title: string; body: string; ch: string; silent: boolean }): Promise<void> | void;
  requestNotificationPermission?(): Promise<boolean>;
}

const mobile = (): MobileNotifications | undefined =>
  (typeof window !== "undefined"
    ? (window.__tvMobile as MobileNotifications | undefined)
    : undefined) ?? undefined;

// ---- do-not-disturb and sounds ------------------------------------------------------------

export { isDndActive };

const sameDay = (a: Date, b: Date) =>
  a.getFullYear() === b.getFullYear() &&
  a.getMonth() === b.getMonth() &&
  a.getDate() === b.getDate();

export function dndLabel(until: number, now: number = Date.now()): string {
  if (!isDndActive(until, now)) return "";
  if (until === -1) return "Не беспокоить";
  const end = new Date(until * 1000);
  const tag = localeTag();
  const time = end.toLocaleTimeString(tag, { hour: "2-digit", minute: "2-digit" });
  const when = sameDay(end, new Date(now)) ? time : `${end.toLocaleDateString(tag)} ${time}`;
  return `Не беспокоить до ${when}`;
}

export async function setDnd(seconds: number): Promise<void> {
  const until =
    seconds === -1 ? -1 : seconds > 0 ? Math.floor(Date.now() / 1000) + Math.floor(seconds) : 0;
  useSettingsStore.getState().setPartial({ dndUntil: until });
  try {
    await api.put(PUSH_PREFS_PATH, { dnd_until: until });
  } catch {
    // the local value stays until the next READY or gateway event
  }
}

export async function loadPushPrefs(): Promise<void> {
  try {
    const p = await api.get<{ dnd_until?: number | null; sounds_muted?: unknown } | null>(
      PUSH_PREFS_PATH,
    );
    const fields: { dndUntil: number; soundsMuted?: boolean } = {
      dndUntil: typeof p?.dnd_until === "number" ? p.dnd_until : 0,
    };
    if (typeof p?.sounds_muted === "boolean") fields.soundsMuted = p.sounds_muted;
    useSettingsStore.getState().setPartial(fields);
  } catch {
    // the settings stay as they are
  }
}

export async function setSoundsMuted(on: boolean): Promise<void> {
  useSettingsStore.getState().setPartial({ soundsMuted: on });
  try {
    await api.put(PUSH_PREFS_PATH, { sounds_muted: on });
  } catch {
    // ignored: the local value stays
  }
}

// ---- levels and mentions -------------------------------------------------------------------

export function notificationLevel(id: string, guildId: string | null): NotifyLevel {
  const { channelNotify, guildNotify } = useSettingsStore.getState();
  return channelNotify[id] ?? (guildId ? guildNotify[guildId] : undefined) ?? "all";
}

export function setChannelNotify(id: string, level: NotifyLevel): void {
  const current = useSettingsStore.getState().channelNotify;
  const next = level === "all" ? withoutKey(current, id) : { ...current, [id]: level };
  if (next !== current) useSettingsStore.getState().setPartial({ channelNotify: next });
}

const WORD_CHAR = /[\p{L}\p{N}_]/u;

function mentionedAt(lower: string, name: string): boolean {
  const needle = `@${name.toLowerCase()}`;
  for (let at = lower.indexOf(needle); at >= 0; at = lower.indexOf(needle, at + 1)) {
    const before = at > 0 ? lower[at - 1] : "";
    const after = lower[at + needle.length] ?? "";
    const beforeOk = at === 0 || !(WORD_CHAR.test(before ?? "") || before === "@");
    if (beforeOk && !WORD_CHAR.test(after)) return true;
  }
  return false;
}

export function mentionKind(text: string, me: MentionSelf): MentionKind {
  if (!text.includes("@")) return null;
  if (me.id && text.includes(`<@${me.id}>`)) return "direct";
  const lower = text.toLowerCase();
  for (const raw of [me.username, me.displayName]) {
    const name = (raw ?? "").trim();
    if ([...name].length >= 2 && mentionedAt(lower, name)) return "direct";
  }
  for (const word of ["everyone", "here", "все"]) if (mentionedAt(lower, word)) return "everyone";
  return null;
}

// ---- the pending conversation and the focus hook ------------------------------------------

let pending: { ch: string; at: number } | null = null;
let focusHookInstalled = false;

export function installNotificationFocusHook(): void {
  if (focusHookInstalled || typeof window === "undefined") return;
  focusHookInstalled = true;
  window.addEventListener("focus", () => {
    const cell = pending;
    pending = null;
    if (cell && cell.ch && Date.now() - cell.at <= PENDING_NOTIFICATION_MS) {
      void openChatFromNotification(cell.ch).catch(() => undefined);
    }
  });
}

export async function openChatFromNotification(ch: string): Promise<void> {
  const chat = useChatStore.getState();
  chat.setFriendsOpen(false);
  if (chat.dms.some((d) => d.id === ch)) {
    await chat.setView("dms");
    await chat.selectDm(ch);
    return;
  }
  let guildId: string | null = null;
  for (const g of Object.values(chat.readyGuilds)) {
    if (g.channels.some((c) => c.id === ch)) {
      guildId = g.id;
      break;
    }
  }
  if (!guildId && chat.selectedGuildId && chat.channels.some((c) => c.id === ch)) {
    guildId = chat.selectedGuildId;
  }
  if (!guildId) return;
  if (guildId !== chat.selectedGuildId || chat.view !== "guild") await chat.selectGuild(guildId);
  await useChatStore.getState().selectChannel(ch);
}

// ---- showing notifications ----------------------------------------------------------------

function isFocused(): boolean {
  if (isNativeApp()) return nativeForeground() ?? false;
  return document.visibilityState === "visible" && document.hasFocus();
}

async function bringWindowForward(): Promise<void> {
  try {
    window.focus();
  } catch {
    // nothing to do
  }
  if (!isDesktopShell()) return;
  try {
    const w = (await framework.window()).getCurrentWindow();
    await w.unminimize().catch(() => undefined);
    await w.show().catch(() => undefined);
    await w.setFocus().catch(() => undefined);
  } catch {
    // best effort
  }
}

export async function showDesktopNotification(
  ch: string,
  title: string,
  body: string,
): Promise<void> {
  const soundsMuted = useSettingsStore.getState().soundsMuted;
  if (isNativeApp()) {
    try {
      await mobile()?.notify?.({ title, body, ch, silent: soundsMuted });
    } catch {
      // the mobile bridge owns that path
    }
    return;
  }
  pending = { ch, at: Date.now() };
  if (isDesktopShell()) {
    try {
      const n = await framework.notification();
      let granted = await n.isPermissionGranted();
      if (!granted) granted = (await n.requestPermission()) === "granted";
      if (granted) await n.sendNotification({ title, body });
      return;
    } catch {
      // the plugin failed: the browser's notifications may still work
    }
  }
  if (typeof Notification === "undefined") return;
  if (Notification.permission === "default") {
    void Promise.resolve()
      .then(() => Notification.requestPermission())
      .catch(() => undefined);
  }
  if (Notification.permission !== "granted") return;
  let shown: Notification;
  try {
    shown = new Notification(title, { body, tag: ch, silent: soundsMuted });
  } catch {
    return;
  }
  shown.onclick = () => {
    pending = null;
    void bringWindowForward().then(() => openChatFromNotification(ch).catch(() => undefined));
    shown.close();
  };
}

function notificationBody(text: string): string {
  if (!text) return translateText("📎 вложение");
  const chars = [...text];
  return chars.length > BODY_LIMIT ? `${chars.slice(0, BODY_CUT).join("")}…` : text;
}

export function notifyIncomingMessage(m: IncomingMessage): void {
  if (isDndActive()) return;
  const level = notificationLevel(m.ch, m.guildId);
  const isDm = !m.guildId && level !== "none";
  const chat = useChatStore.getState();
  const active = isDm
    ? chat.view === "dms" && chat.selectedDmId === m.ch
    : chat.view === "guild" && chat.selectedChannelId === m.ch;
  const focused = isFocused();
  if (active && focused) return;
  const notify =
    isDm ||
    m.mention === "direct" ||
    level === "all" ||
    (level === "mentions" && m.mention === "everyone");
  const settings = useSettingsStore.getState();
  const sound = notify && settings.mentionSound && !settings.soundsMuted;
  const mobileHost = isNativeApp();
  const popup =
    notify &&
    settings.desktopNotifications &&
    (!focused || (mobileHost && (isDm || m.mention === "direct")));
  if (sound) playMessageChime(m.mention !== null);
  if (!popup) return;
  installNotificationFocusHook();
  const author = chat.users[m.author];
  const name = displayNameOf(author) || m.author.slice(0, 8);
  let suffix = "";
  if (m.guildId) {
    const guild = chat.guilds.find((g) => g.id === m.guildId) ?? chat.readyGuilds[m.guildId];
    const channel = findChannel(m.ch);
    suffix = ` · ${guild?.name || translateText("сервер")}${channel ? ` #${channel.name}` : ""}`;
  }
  const who = m.mention ? translateText(`${name} упомянул(а) вас`) : name;
  void showDesktopNotification(m.ch, who + suffix, notificationBody(m.text));
}

export function notifyIncomingCall(ch: string, callerId: string): void {
  if (isDndActive()) return;
  installNotificationFocusHook();
  const caller = displayNameOf(useChatStore.getState().users[callerId]);
  void showDesktopNotification(
    ch,
    translateText("📞 Входящий звонок"),
    caller || translateText("Личные сообщения"),
  );
}

export function notifyIfNotDnd(title: string, body: string): void {
  if (isDndActive()) return;
  void showDesktopNotification("", translateText(title), translateText(body));
}

export const DESKTOP_DENIED_TEXT =
  "Уведомления запрещены системой. Разрешите их для Tovrin Vyre в настройках Windows (Параметры → Система → Уведомления).";
export const MOBILE_DENIED_TEXT = "Разрешите уведомления для Tovrin Vyre в настройках Android.";
export const MOBILE_DENIED_QUESTION =
  "Уведомления запрещены для Tovrin Vyre в настройках Android. Открыть настройки приложения?";

export function browserDeniedText(host: string): string {
  return `Уведомления запрещены для ${host} в настройках браузера (значок замка в адресной строке → Уведомления).`;
}

export async function setDesktopNotificationsEnabled(on: boolean): Promise<string | null> {
  useSettingsStore.getState().setDesktopNotifications(on);
  if (!on) return null;
  let granted = true;
  try {
    if (isNativeApp()) {
      granted = (await mobile()?.requestNotificationPermission?.()) ?? true;
    } else if (isDesktopShell()) {
      const n = await framework.notification();
      granted = (await n.isPermissionGranted()) || (await n.requestPermission()) === "granted";
    } else if (typeof Notification !== "undefined") {
      granted =
        Notification.permission === "granted" ||
        (await Notification.requestPermission()) === "granted";
    }
  } catch {
    granted = true;
  }
  if (granted) return null;
  if (isNativeApp()) {
    const open = await confirmDialog({ title: MOBILE_DENIED_QUESTION });
    if (open) await openAppSettings();
    return MOBILE_DENIED_TEXT;
  }
  if (isDesktopShell()) return DESKTOP_DENIED_TEXT;
  return browserDeniedText(SERVICE_WEB_HOST);
}

export function previewNotificationSound(kind: "message" | "call" | "stream"): void {
  if (kind === "stream") {
    playStreamStart();
  } else if (kind === "message") {
    resetChimeThrottle();
    playMessageChime(true, true);
  } else {
    const volume = useSettingsStore.getState().callVolume;
    void playSound("ring_incoming", volume, () => playRingTone("incoming"));
  }
}
