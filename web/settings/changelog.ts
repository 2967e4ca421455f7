// Release notes shown by the what's-new dialog, and which release the user has seen.
import { readStored, writeStored } from "@shell/platform/storage";

export interface ChangelogEntry {
  version: string;
  title: string;
  date: string;
  groups: { heading: string; items: string[] }[];
}

export const SEEN_CHANGELOG_KEY = "tv-seen-changelog-version";

/** Newest first. */
export const CHANGELOG: readonly ChangelogEntry[] = [
  {
    version: "1.0.3",
    title: "Быстрее вход и стабильнее связь",
    date: "2025-06-02",
    groups: [
      {
        heading: "Новое",
        items: [
          "Программа сама выбирает самый быстрый сервер при запуске",
          "Интерфейс на английском, японском и иврите",
        ],
      },
      {
        heading: "Исправлено",
        items: [
          "Сессия больше не сбрасывается, когда открыто несколько окон",
          "Уведомления не повторяются после переподключения",
        ],
      },
    ],
  },
  {
    version: "1.0.2",
    title: "Оверлей в играх",
    date: "2025-05-12",
    groups: [
      {
        heading: "Новое",
        items: ["Оверлей поверх игры показывает, кто говорит в голосовом канале"],
      },
      { heading: "Исправлено", items: ["Значок в трее снова показывает непрочитанные"] },
    ],
  },
  {
    version: "1.0.1",
    title: "Первые исправления",
    date: "2025-04-21",
    groups: [
      {
        heading: "Исправлено",
        items: ["Окно запоминает закрытие в трей", "Ускорена загрузка списка серверов"],
      },
    ],
  },
  {
    version: "1.0.0",
    title: "Первый выпуск",
    date: "2025-04-01",
    groups: [{ heading: "Новое", items: ["Сообщения, голосовые каналы и демонстрация экрана"] }],
  },
];

function versionParts(v: string): number[] {
  return v.split(".").map((p) => (/^\d+$/.test(p.trim()) ? Number(p) : 0));
}

export function compareVersions(a: string, b: string): -1 | 0 | 1 {
  const pa = versionParts(a);
  const pb = versionParts(b);
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const x = pa[i] ?? 0;
    const y = pb[i] ?? 0;
    if (x !== y) return x < y ? -1 : 1;
  }
  return 0;
}

export function changelogEntry(version: string): ChangelogEntry | undefined {
  return CHANGELOG.find((e) => e.version === version);
}

export function changelogSlice(version: string, n = 1): ChangelogEntry[] {
  const at = CHANGELOG.findIndex((e) => e.version === version);
  return at < 0 ? CHANGELOG.slice(0, 1 + n) : CHANGELOG.slice(at, at + 1 + n);
}

export function olderChangelogEntries(version: string): ChangelogEntry[] {
  return CHANGELOG.filter((e) => compareVersions(e.version, version) < 0);
}

let seenInMemory: string | null = null;

export function getSeenChangelogVersion(): string | null {
  return readStored(SEEN_CHANGELOG_KEY) ?? seenInMemory;
}

export function setSeenChangelogVersion(version: string): void {
  seenInMemory = version;
  writeStored(SEEN_CHANGELOG_KEY, version);
}

export function isChangelogUnseen(version: string): boolean {
  const seen = getSeenChangelogVersion();
  return seen === null || compareVersions(version, seen) > 0;
}

export function openWhatsNew(): void {
  window.dispatchEvent(new Event("tv-open-whats-new"));
}
