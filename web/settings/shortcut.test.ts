import { describe, expect, it } from "vitest";
import { keyCodeFromKey, shortcutFromKey, type KeyPress } from "./shortcut";

const press = (code: string, key: string, mods: Partial<KeyPress> = {}): KeyPress => ({
  code,
  key,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  metaKey: false,
  ...mods,
});

describe("shortcutFromKey", () => {
  it.each([
    ["Shift+F10", press("F10", "F10", { shiftKey: true }), "Shift+F10"],
    ["Ctrl+Alt+O", press("KeyO", "o", { ctrlKey: true, altKey: true }), "Ctrl+Alt+O"],
    ["a bare function key", press("F9", "F9"), "F9"],
    ["Ctrl+digit", press("Digit5", "5", { ctrlKey: true }), "Ctrl+5"],
    ["Super+arrow", press("ArrowUp", "ArrowUp", { metaKey: true }), "Super+Up"],
    ["only a modifier held", press("ShiftLeft", "Shift", { shiftKey: true }), null],
    ["a plain letter", press("KeyQ", "q"), null],
    ["a key without a name", press("Unidentified", "Dead", { ctrlKey: true }), null],
  ])("%s", (_, e, want) => {
    expect(shortcutFromKey(e)).toBe(want);
  });
});

describe("keyCodeFromKey", () => {
  it.each([
    ["the backquote key", press("Backquote", "`"), "Backquote"],
    ["a letter", press("KeyV", "v"), "KeyV"],
    ["Escape cancels", press("Escape", "Escape"), null],
  ])("%s", (_, e, want) => {
    expect(keyCodeFromKey(e)).toBe(want);
  });
});
