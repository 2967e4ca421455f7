// The ringing DM call, if any: the incoming call banner shows it.
import { create } from "zustand";

export interface IncomingRing {
  /** The DM the call belongs to. */
  channelId: string;
  callerId: string;
  at: number;
}

export const useRingStore = create<{ ring: IncomingRing | null }>()(() => ({ ring: null }));
