// Release notes as the update card and the update notification show them.

const BULLET = /^\s*[-•*]\s*/;

/** The card's lines: one per line, or per "; "-separated clause; at most 8. */
export function splitReleaseNotes(notes: string): string[] {
  return notes
    .split(/\r\n|\n|\r|[ \t]*;(?=\s)/)
    .map((piece) => piece.trim().replace(BULLET, "").trim())
    .filter((piece) => piece.length > 0)
    .slice(0, 8);
}

export const UPDATE_NOTIFICATION_FALLBACK = "Откройте Tovrin Vyre, чтобы обновиться";

/** The notification's body: the first three lines (line breaks only), joined. */
export function updateNotificationBody(notes: string): string {
  const lines = notes
    .split(/\r?\n/)
    .map((line) => line.replace(BULLET, "").trim())
    .filter((line) => line.length > 0)
    .slice(0, 3);
  return lines.length > 0 ? lines.join(" · ") : UPDATE_NOTIFICATION_FALLBACK;
}

/** The card's status line for an installation in progress or failed; null when idle. */
export function updateStatusText(
  phase: "idle" | "downloading" | "installing" | "error",
  progress: number,
  error: string | null,
): string | null {
  switch (phase) {
    case "downloading":
      return `Загрузка… ${Math.round(progress * 100)}%`;
    case "installing":
      return "Установка, приложение перезапустится…";
    case "error":
      return `Не удалось обновить: ${error ?? ""}`;
    default:
      return null;
  }
}
