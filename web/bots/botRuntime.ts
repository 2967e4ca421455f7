// Direct messages that bots hosted on this device sent to the user.
import { create } from "zustand";

export interface BotDm {
  id: string;
  name: string;
  text: string;
  /** Epoch milliseconds. */
  at: number;
}

export const useBotRuntime = create<{ dms: BotDm[] }>()(() => ({ dms: [] }));
