// Server discovery as a page of its own; it replaces a hub page.
import { create } from "zustand";
import { closeHub } from "./hub";

export const useDiscover = create<{ open: boolean }>()(() => ({ open: false }));

export function openDiscover(): void {
  closeHub();
  useDiscover.setState({ open: true });
}

export function closeDiscover(): void {
  useDiscover.setState({ open: false });
}
