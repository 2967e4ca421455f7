// One-line toasts: a short queue, each toast gone after 4.2 s, by a click, or pushed out.
import { create } from "zustand";

export type ToastTone = "info" | "ok" | "warn" | "error";

export interface Toast {
  id: number;
  text: string;
  tone: ToastTone;
}

export const TOAST_LIFETIME_MS = 4200;
const MAX_TOASTS = 4;

interface ToastState {
  items: Toast[];
  push(text: string, tone?: ToastTone): void;
  drop(id: number): void;
}

let nextId = 1;

export const useToastStore = create<ToastState>()((set, get) => ({
  items: [],
  push: (text, tone = "info") => {
    if (get().items.some((t) => t.text === text)) return;
    const toast: Toast = { id: nextId++, text, tone };
    set((s) => ({ items: [...s.items.slice(-(MAX_TOASTS - 1)), toast] }));
    setTimeout(() => get().drop(toast.id), TOAST_LIFETIME_MS);
  },
  drop: (id) =>
    set((s) =>
      s.items.some((t) => t.id === id) ? { items: s.items.filter((t) => t.id !== id) } : s,
    ),
}));

export function showToast(text: string, tone: ToastTone = "info"): void {
  useToastStore.getState().push(text, tone);
}
