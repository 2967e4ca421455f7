// System-wide hot keys, such as "CommandOrControl+Shift+O".
import { Channel, invoke } from "../core";

export interface ShortcutEvent {
  shortcut: string;
  id: number;
  state: "Pressed" | "Released";
}

export type ShortcutHandler = (event: ShortcutEvent) => void;

// The channel of each registered shortcut, closed when the shortcut goes.
const channels = new Map<string, Channel<ShortcutEvent>>();

function list(shortcuts: string | string[]): string[] {
  return Array.isArray(shortcuts) ? shortcuts : [shortcuts];
}

export async function register(
  shortcuts: string | string[],
  handler: ShortcutHandler,
): Promise<void> {
  const keys = list(shortcuts);
  const channel = new Channel<ShortcutEvent>(handler);
  try {
    await invoke("plugin:global-shortcut|register", { shortcuts: keys, handler: channel });
  } catch (e) {
    channel.close();
    throw e;
  }
  for (const k of keys) channels.set(k, channel);
}

export async function unregister(shortcuts: string | string[]): Promise<void> {
  const keys = list(shortcuts);
  await invoke("plugin:global-shortcut|unregister", { shortcuts: keys });
  for (const k of keys) {
    const channel = channels.get(k);
    channels.delete(k);
    // One channel may serve several shortcuts registered together.
    if (channel && ![...channels.values()].includes(channel)) channel.close();
  }
}

export function isRegistered(shortcut: string): Promise<boolean> {
  return invoke<boolean>("plugin:global-shortcut|is_registered", { shortcut });
}
