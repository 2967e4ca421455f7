// Start with the desktop session.
import { invoke } from "../core";

export async function enable(): Promise<void> {
  await invoke("plugin:autostart|enable");
}

export async function disable(): Promise<void> {
  await invoke("plugin:autostart|disable");
}

export function isEnabled(): Promise<boolean> {
  return invoke<boolean>("plugin:autostart|is_enabled");
}
