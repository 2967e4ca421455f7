// The last status of the local assistant, as the host (or the page outside it) reported it.
import { create } from "zustand";
import type { LlmStatus as NativeLlmStatus } from "@shell/platform/commands";

/** The host's states, and "unavailable" for a page outside the desktop shell. */
export type LlmState = NativeLlmStatus["state"] | "unavailable";

export interface LlmStatus {
  state: LlmState;
  message: string;
  agent_dir: string;
  port?: number | null;
  mode?: string | null;
  model?: string | null;
}

export const useLocalLlmStatusStore = create<{ status: LlmStatus | null }>()(() => ({
  status: null,
}));
