import { describe, expect, it } from "vitest";
import { buildIndex, lookupIn } from "../translator/i18n";
import en from "../translator/i18n/en";
import he from "../translator/i18n/he";
import ja from "../translator/i18n/ja";
import { splitReleaseNotes, updateNotificationBody, updateStatusText } from "./updateNotes";

describe("splitReleaseNotes", () => {
  it.each([
    { name: "bullets and a '; ' clause", notes: "- A\n• B; C", want: ["A", "B", "C"] },
    { name: "CRLF line breaks", notes: "A\r\nB\r\n", want: ["A", "B"] },
    { name: "spaces before ';' go with it", notes: "A   ; B", want: ["A", "B"] },
    { name: "';' without white space after it stays", notes: "a;b; c", want: ["a;b", "c"] },
    { name: "'*' bullets, blank lines dropped", notes: "* one\n\n   \n*two", want: ["one", "two"] },
    { name: "only one leading marker goes", notes: "- - x", want: ["- x"] },
    { name: "empty", notes: "", want: [] },
    { name: "markers only", notes: "-\n•\n*", want: [] },
    {
      name: "at most 8",
      notes: "1\n2\n3\n4\n5\n6\n7\n8\n9\n10",
      want: ["1", "2", "3", "4", "5", "6", "7", "8"],
    },
  ])("$name", ({ notes, want }) => {
    expect(splitReleaseNotes(notes)).toEqual(want);
  });
});

describe("updateNotificationBody", () => {
  it.each([
    { name: "splits at line breaks only", notes: "- A\n• B; C", want: "A · B; C" },
    { name: "first three lines", notes: "a\r\nb\n\nc\nd", want: "a · b · c" },
    { name: "bullet with spaces around", notes: "  *  first  \n", want: "first" },
    { name: "empty notes", notes: "", want: "Откройте Tovrin Vyre, чтобы обновиться" },
    { name: "only markers", notes: " - \n•", want: "Откройте Tovrin Vyre, чтобы обновиться" },
  ])("$name", ({ notes, want }) => {
    expect(updateNotificationBody(notes)).toBe(want);
  });
});

describe("updateStatusText", () => {
  it.each([
    { phase: "idle", progress: 0, error: null, want: null },
    { phase: "downloading", progress: 0, error: null, want: "Загрузка… 0%" },
    { phase: "downloading", progress: 0.426, error: null, want: "Загрузка… 43%" },
    {
      phase: "installing",
      progress: 1,
      error: null,
      want: "Установка, приложение перезапустится…",
    },
    {
      phase: "error",
      progress: 0.5,
      error: "The signature verification failed",
      want: "Не удалось обновить: The signature verification failed",
    },
  ] as const)("$phase $progress", ({ phase, progress, error, want }) => {
    expect(updateStatusText(phase, progress, error)).toBe(want);
  });
});

// The updater's own Russian refusal reaches the card inside the failure line; both parts
// are translated.
describe("the updater's refusal on the card in another language", () => {
  const refusal = "Подпись пакета не подтверждает предложенную версию";
  it.each([
    ["en", en, "Could not update: The package signature does not confirm the offered version"],
    ["ja", ja, "更新できませんでした: パッケージの署名が、提示されたバージョンと一致しません"],
    ["he", he, "העדכון נכשל: חתימת החבילה אינה מאשרת את הגרסה המוצעת"],
  ] as const)("%s", (_, table, want) => {
    expect(lookupIn(buildIndex(table), updateStatusText("error", 0, refusal) ?? "")).toBe(want);
  });
});
