// What the user's contacts are doing (games, status texts), and the user's own game.
import { create } from "zustand";
import { useChatStore } from "@engine/chatStore";
import { api } from "@shell/session/api";
import { invokeCommand } from "@shell/platform/commands";
import { isDesktopShell } from "@shell/platform/platform";
import { closePopovers } from "./friendsTab";

export interface ActivityRecord {
  game?: string | null;
  /** When the game started, epoch milliseconds. */
  started_at?: number | null;
  status_emoji?: string | null;
  status_text?: string | null;
}

export interface ActivityState {
  byUser: Record<string, ActivityRecord>;
  myGame: { game: string } | null;
}

export const useActivityStore = create<ActivityState>()(() => ({ byUser: {}, myGame: null }));

/** Reloads the contacts' activities and, in the desktop shell, the own running game. */
export async function loadActivities(): Promise<void> {
  const tasks: Promise<void>[] = [
    api
      .get<Record<string, ActivityRecord>>("/api/v1/activities")
      .then((byUser) => {
        if (byUser && typeof byUser === "object") useActivityStore.setState({ byUser });
      })
      .catch(() => undefined),
  ];
  if (isDesktopShell()) {
    tasks.push(
      invokeCommand("detect_game")
        .then((game) => useActivityStore.setState({ myGame: game ? { game } : null }))
        .catch(() => undefined),
    );
  }
  await Promise.all(tasks);
}

function durationText(ms: number): string {
  const minutes = Math.max(1, Math.floor(ms / 60000));
  if (minutes < 60) return `${minutes} мин`;
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  return m ? `${h} ч ${m} мин` : `${h} ч`;
}

export function activityLabel(
  record: ActivityRecord | null | undefined,
  now: number = Date.now(),
): string | null {
  if (!record) return null;
  if (record.game) {
    const since = record.started_at;
    return typeof since === "number" && since > 0 && since <= now
      ? `🎮 Играет в ${record.game} · ${durationText(now - since)}`
      : `🎮 Играет в ${record.game}`;
  }
  const text = [record.status_emoji, record.status_text].filter(Boolean).join(" ").trim();
  return text || null;
}

export function openProfile(userId: string): void {
  closePopovers();
  useChatStore.getState().setProfileUserId(userId);
}
