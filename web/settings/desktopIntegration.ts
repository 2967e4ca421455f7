// Drives the host's window and tray from the page's state: close-to-tray, capture exclusion,
// the tray's unread badge and its microphone toggle; notifications open their conversation
// when the window comes forward.
import { useChatStore, type ChatState } from "@engine/chatStore";
import { invokeCommand } from "@shell/platform/commands";
import { framework } from "@shell/platform/native";
import { installNotificationFocusHook } from "@shell/notifications/notifications";
import { isDesktopShell } from "@shell/platform/platform";
import { useSettingsStore } from "@shell/settings/settings";
import { voiceSetMuted } from "@voice/voiceOps";
import { useVoiceStore } from "@voice/voiceStore";

export const TRAY_UNREAD_DELAY_MS = 500;

export const TRAY_TOGGLE_MUTE_EVENT = "tray://toggle-mute";

export function trayUnreadOf(chat: Pick<ChatState, "unreadByChannel" | "mentionsByChannel">): {
  count: number;
  mention: boolean;
} {
  const count = Object.values(chat.unreadByChannel).reduce((a, n) => a + (n > 0 ? n : 0), 0);
  const mention = Object.values(chat.mentionsByChannel).some((n) => n > 0);
  return { count, mention };
}

const ignore = () => undefined;
let started = false;

export function startDesktopIntegration(): void {
  if (started || !isDesktopShell()) return;
  started = true;
  installNotificationFocusHook();

  const settings = useSettingsStore.getState();
  invokeCommand("set_close_to_tray", { enabled: settings.closeToTray }).catch(ignore);
  if (settings.hideFromCapture) {
    invokeCommand("set_exclude_from_capture", { enabled: true }).catch(ignore);
  }
  useSettingsStore.subscribe((now, before) => {
    if (now.closeToTray !== before.closeToTray) {
      invokeCommand("set_close_to_tray", { enabled: now.closeToTray }).catch(ignore);
    }
    if (now.hideFromCapture !== before.hideFromCapture) {
      invokeCommand("set_exclude_from_capture", { enabled: now.hideFromCapture }).catch(ignore);
    }
  });

  let lastSent: string | null = null;
  let timer: ReturnType<typeof setTimeout> | undefined;
  useChatStore.subscribe(() => {
    if (timer !== undefined) return;
    timer = setTimeout(() => {
      timer = undefined;
      const pair = trayUnreadOf(useChatStore.getState());
      const key = `${pair.count}:${pair.mention}`;
      if (key === lastSent) return;
      lastSent = key;
      invokeCommand("set_tray_unread", pair).catch(ignore);
    }, TRAY_UNREAD_DELAY_MS);
  });

  framework
    .event()
    .then(({ listen }) =>
      listen(TRAY_TOGGLE_MUTE_EVENT, () => voiceSetMuted(!useVoiceStore.getState().muted)),
    )
    .catch(ignore);
}
