// Which channel's thread list is open.
import { create } from "zustand";

export interface ThreadListState {
  listFor: string | null;
  setListFor(channelId: string | null): void;
}

export const useThreadStore = create<ThreadListState>()((set) => ({
  listFor: null,
  setListFor: (channelId) => set({ listFor: channelId }),
}));
