// The bug report dialog and the support chat: which one is open.
import { create } from "zustand";

export const useSupportStore = create<{ bugReport: boolean; supportChat: boolean }>()(() => ({
  bugReport: false,
  supportChat: false,
}));

export function openBugReport(): void {
  useSupportStore.setState({ bugReport: true });
}

export function openSupportChat(): void {
  useSupportStore.setState({ supportChat: true });
}

export function closeSupportDialogs(): void {
  useSupportStore.setState({ bugReport: false, supportChat: false });
}
