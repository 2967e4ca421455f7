// Opens a URL with the desktop's handler; the host accepts http(s), mailto and tel only.
import { invoke } from "../core";

/** `openWith` names a program to use instead of the default handler. */
export async function openUrl(url: string | URL, openWith?: string): Promise<void> {
  await invoke("plugin:opener|open_url", { url: String(url), with: openWith });
}
