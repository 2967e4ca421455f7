// A streamer's channel page; null while it is closed.
import { create } from "zustand";

export const useStreamStore = create<{ channelUserId: string | null }>()(() => ({
  channelUserId: null,
}));
