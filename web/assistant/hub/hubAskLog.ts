// The hub's conversation: in memory for the life of the page, the last 100 lines.
import { create } from "zustand";

export const HUB_LOG_MAX = 100;

export interface HubLine {
  at: number;
  who: "you" | "tovrin" | "error";
  text: string;
  /** Answer time, on assistant lines only. */
  ms?: number;
}

export interface HubAskLogState {
  lines: HubLine[];
  append(line: HubLine): void;
  clear(): void;
}

export const useHubAskLog = create<HubAskLogState>()((set) => ({
  lines: [],
  append: (line) => set((s) => ({ lines: [...s.lines, line].slice(-HUB_LOG_MAX) })),
  clear: () => set((s) => (s.lines.length === 0 ? s : { lines: [] })),
}));
