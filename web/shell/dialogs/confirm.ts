// One app-wide yes/no confirmation that any code can await; a new one cancels the open one.
import { create } from "zustand";

export interface ConfirmOptions {
  title: string;
  text?: string;
  danger?: boolean;
  typeToConfirm?: string;
  confirmLabel?: string;
  cancelLabel?: string;
}

interface ConfirmState {
  opts: ConfirmOptions | null;
  resolve: ((result: boolean) => void) | null;
}

export const useConfirmStore = create<ConfirmState>()(() => ({ opts: null, resolve: null }));

export function confirmDialog(options: ConfirmOptions): Promise<boolean> {
  useConfirmStore.getState().resolve?.(false);
  return new Promise<boolean>((resolve) => {
    useConfirmStore.setState({ opts: options, resolve });
  });
}

export function closeConfirm(result: boolean): void {
  const { resolve } = useConfirmStore.getState();
  useConfirmStore.setState({ opts: null, resolve: null });
  resolve?.(result);
}

/** True when the typed text unlocks the confirm button. */
export function confirmTextMatches(typed: string, word: string | undefined): boolean {
  if (!word) return true;
  return typed.trim().toLowerCase() === word.trim().toLowerCase();
}

/** Other dialogs that close on Escape leave the key to an open confirmation. */
export function isConfirmOpen(): boolean {
  return useConfirmStore.getState().opts !== null;
}
