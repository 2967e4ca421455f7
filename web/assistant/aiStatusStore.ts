// The server assistant's status and daily quota, as "/api/v1/ai/status" reports it.
import { create } from "zustand";

export interface AiStatus {
  available: boolean;
  limit: number;
  used: number;
  remaining: number;
  max_history?: number;
  resets_at?: string;
  model?: string;
}

export interface AiStatusState {
  status: AiStatus | null;
  loaded: boolean;
}

export const useAiStatusStore = create<AiStatusState>()(() => ({ status: null, loaded: false }));

/** The service reported R questions left: `used` follows from the limit. */
export function applyRemaining(remaining: unknown): void {
  if (typeof remaining !== "number" || !Number.isFinite(remaining)) return;
  useAiStatusStore.setState((s) => {
    if (!s.status) return s;
    const used = Math.max(0, s.status.limit - remaining);
    if (s.status.remaining === remaining && s.status.used === used) return s;
    return { status: { ...s.status, remaining, used } };
  });
}
