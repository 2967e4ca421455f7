// The user's quick replies, offered by the composer.
import { create } from "zustand";
import { api } from "@shell/session/api";

export interface QuickReply {
  id: string;
  text: string;
}

export const useQuickRepliesStore = create<{ items: QuickReply[] }>()(() => ({ items: [] }));

export async function loadQuickReplies(): Promise<void> {
  try {
    const items = await api.get<QuickReply[]>("/api/v1/users/me/quick-replies");
    useQuickRepliesStore.setState({ items: Array.isArray(items) ? items : [] });
  } catch {
    // none to offer
  }
}
