// Answer times and failures of questions asked in the hub and the match advisor, kept in
// browser storage on this device until the user resets them.
import { create } from "zustand";
import { persist } from "zustand/middleware";
import { persistStorage } from "@shell/platform/storage";
import type { AgentStats } from "./helpers";

export const AGENT_STATS_KEY = "tv-agent-stats";
export const RECENT_MAX = 24;

export interface AgentStatsActions {
  record(ms: number, ok: boolean): void;
  reset(): void;
}

const initial = (): AgentStats => ({ asks: 0, errors: 0, totalMs: 0, recent: [], lastAt: null });

const count = (v: unknown): number =>
  typeof v === "number" && Number.isFinite(v) && v >= 0 ? v : 0;

/** A stored form from another build or edited by hand: bad fields fall back to initial. */
export function sanitizeStats(stored: unknown): AgentStats {
  const s = (stored !== null && typeof stored === "object" ? stored : {}) as Record<
    string,
    unknown
  >;
  const recent = Array.isArray(s.recent)
    ? s.recent.filter((v): v is number => typeof v === "number" && Number.isFinite(v))
    : [];
  return {
    asks: count(s.asks),
    errors: count(s.errors),
    totalMs: count(s.totalMs),
    recent: recent.slice(-RECENT_MAX),
    lastAt: typeof s.lastAt === "number" && Number.isFinite(s.lastAt) ? s.lastAt : null,
  };
}

export const useAgentStats = create<AgentStats & AgentStatsActions>()(
  persist(
    (set) => ({
      ...initial(),
      record: (ms, ok) =>
        set((s) =>
          ok
            ? {
                asks: s.asks + 1,
                totalMs: s.totalMs + ms,
                recent: [...s.recent, ms].slice(-RECENT_MAX),
                lastAt: Date.now(),
              }
            : { errors: s.errors + 1, lastAt: Date.now() },
        ),
      reset: () => set(initial()),
    }),
    {
      name: AGENT_STATS_KEY,
      version: 0,
      storage: persistStorage<AgentStats>(),
      partialize: ({ asks, errors, totalMs, recent, lastAt }): AgentStats => ({
        asks,
        errors,
        totalMs,
        recent,
        lastAt,
      }),
      merge: (persisted, current) => ({ ...current, ...sanitizeStats(persisted) }),
    },
  ),
);
