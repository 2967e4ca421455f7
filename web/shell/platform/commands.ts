// The program's own native commands: the one place in page code that calls the framework's
// invoke. Names form a closed set; each maps to its argument and answer types.
import type { Channel } from "@framework/core";
import { framework } from "./native";
import { isDesktopShell } from "./platform";

export interface WgStatus {
  supported: boolean;
  installed: boolean;
  path: string | null;
}

export interface CaptureWindow {
  id: string;
  title: string;
  exe: string;
  game: string | null;
  thumb: string | null;
  width: number;
  height: number;
  fullscreen: boolean;
  minimized: boolean;
}

export interface LlmStatus {
  state: "ready" | "starting" | "stopped" | "not_found" | "error";
  message: string;
  agent_dir: string;
  port: number | null;
  mode: string | null;
  model: string | null;
}

export type LlmStreamEvent = { kind: "delta"; text: string } | { kind: "fallback"; reason: string };

type NoArgs = Record<string, never>;

export interface NativeCommandMap {
  greet: { args: { name: string }; answer: string };
  wg_status: { args: NoArgs; answer: WgStatus };
  wg_tunnel_state: { args: { name: string }; answer: string };
  wg_install_tunnel: { args: { name: string; conf: string }; answer: string };
  wg_uninstall_tunnel: { args: { name: string }; answer: string };
  list_capture_windows: { args: { withThumbs?: boolean }; answer: CaptureWindow[] };
  detect_game: { args: NoArgs; answer: string | null };
  set_tray_unread: { args: { count: number; mention: boolean }; answer: null };
  set_close_to_tray: { args: { enabled: boolean }; answer: null };
  set_exclude_from_capture: { args: { enabled: boolean }; answer: boolean };
  tovrin_llm_status: { args: { agentDir?: string; start?: boolean }; answer: LlmStatus };
  tovrin_llm: { args: { prompt: string; agentDir?: string }; answer: string };
  tovrin_llm_stream: {
    args: { prompt: string; context?: string; agentDir?: string; onEvent: Channel<LlmStreamEvent> };
    answer: string;
  };
  tovrin_browser_login: { args: { provider?: string | null }; answer: string };
  tovrin_browser_login_cancel: { args: NoArgs; answer: null };
}

export type NativeCommand = keyof NativeCommandMap;
export type CommandArgs<K extends NativeCommand> = NativeCommandMap[K]["args"];
export type CommandAnswer<K extends NativeCommand> = NativeCommandMap[K]["answer"];

/** Rejects outside the desktop shell; callers check isDesktopShell() and fall back first. */
export async function invokeCommand<K extends NativeCommand>(
  name: K,
  ...rest: NativeCommandMap[K]["args"] extends NoArgs
    ? [args?: CommandArgs<K>]
    : [args: CommandArgs<K>]
): Promise<CommandAnswer<K>> {
  if (!isDesktopShell()) throw new Error("desktop shell not available");
  const { invoke } = await framework.core();
  return invoke<CommandAnswer<K>>(name, (rest[0] ?? {}) as Record<string, unknown>);
}

/** The host's answer for a command it does not know contains these words. */
export function isCommandNotFound(error: unknown): boolean {
  return String(error instanceof Error ? error.message : error).includes("not found");
}
