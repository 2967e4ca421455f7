// Which assistant answers, whether it is switched on here, and the agent folder it uses.
import { DEFAULT_AGENT_DIR, useSettingsStore, type AppSettings } from "@shell/settings/settings";
import { readStored } from "@shell/platform/storage";

export type AiMode = "local" | "server";

/** Browser storage key that switches the assistant off on this device when it holds "0". */
export const ASSISTANT_SWITCH_KEY = "tv-tovrin-ask";

function modeOf(setting: AppSettings["aiMode"]): AiMode {
  return setting === "local" ? "local" : "server";
}

export function effectiveAiMode(): AiMode {
  return modeOf(useSettingsStore.getState().aiMode);
}

export function useEffectiveAiMode(): AiMode {
  return useSettingsStore((s) => modeOf(s.aiMode));
}

// Only read here: the settings page owns the switch. Unreadable storage leaves it on.
export function assistantEnabled(): boolean {
  return readStored(ASSISTANT_SWITCH_KEY) !== "0";
}

export function agentDir(): string {
  const dir = (useSettingsStore.getState().tovrinAgentPath ?? "").trim();
  return dir || DEFAULT_AGENT_DIR;
}
