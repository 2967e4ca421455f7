// Reading a key press as the settings store keeps it: a shortcut such as "Shift+F10" for the
// overlay, a key code such as "Backquote" for push-to-talk.

const MODIFIER_KEYS = new Set(["Shift", "Control", "Alt", "Meta", "AltGraph", "OS"]);

export interface KeyPress {
  key: string;
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

function keyName(code: string, key: string): string | null {
  if (/^Key[A-Z]$/.test(code)) return code.slice(3);
  if (/^Digit\d$/.test(code)) return code.slice(5);
  if (/^F\d{1,2}$/.test(code)) return code;
  if (/^Numpad\d$/.test(code)) return `Num${code.slice(6)}`;
  const named: Record<string, string> = {
    Space: "Space",
    Backquote: "`",
    Minus: "-",
    Equal: "=",
    BracketLeft: "[",
    BracketRight: "]",
    Backslash: "\\",
    Semicolon: ";",
    Quote: "'",
    Comma: ",",
    Period: ".",
    Slash: "/",
    Insert: "Insert",
    Delete: "Delete",
    Home: "Home",
    End: "End",
    PageUp: "PageUp",
    PageDown: "PageDown",
    ArrowUp: "Up",
    ArrowDown: "Down",
    ArrowLeft: "Left",
    ArrowRight: "Right",
    Pause: "Pause",
  };
  if (named[code]) return named[code];
  return key.length === 1 && key.trim() ? key.toUpperCase() : null;
}

/**
 * The shortcut of a key press, modifiers first ("Ctrl+Alt+O"); null while only modifiers are
 * held, for a key that has no name here, and for a plain letter or digit (it would steal
 * typing everywhere).
 */
export function shortcutFromKey(e: KeyPress): string | null {
  if (MODIFIER_KEYS.has(e.key)) return null;
  const name = keyName(e.code, e.key);
  if (!name) return null;
  const mods = [
    e.ctrlKey ? "Ctrl" : null,
    e.altKey ? "Alt" : null,
    e.shiftKey ? "Shift" : null,
    e.metaKey ? "Super" : null,
  ].filter((m): m is string => m !== null);
  if (mods.length === 0 && !/^F\d{1,2}$/.test(name) && !["Insert", "Pause"].includes(name))
    return null;
  return [...mods, name].join("+");
}

/** The push-to-talk key is the key's code; Escape cancels the capture instead. */
export function keyCodeFromKey(e: KeyPress): string | null {
  if (!e.code || e.code === "Escape") return null;
  return e.code;
}
