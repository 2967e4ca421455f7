// The invite that waits for a sign-in, and the notice of the last invite acted on.
import { create } from "zustand";
import { readStored } from "@shell/platform/storage";

export const PENDING_INVITE_KEY = "tv-pending-invite";

export interface InviteNoticeRecord {
  ok: boolean;
  text: string;
}

export interface InviteState {
  pending: string | null;
  notice: InviteNoticeRecord | null;
  set(partial: Partial<Pick<InviteState, "pending" | "notice">>): void;
}

function storedPending(): string | null {
  const v = readStored(PENDING_INVITE_KEY);
  return v ? v.toUpperCase() : null;
}

export const useInviteStore = create<InviteState>()((set) => ({
  pending: storedPending(),
  notice: null,
  set: (partial) => set(partial),
}));
