// The hub pages: the home board and the app's other full pages.
import { create } from "zustand";

export type HubPage = "home" | "lfg" | "agents";

export const useHub = create<{ page: HubPage | null }>()(() => ({ page: null }));

export function openHub(page: HubPage): void {
  useHub.setState({ page });
}

export function closeHub(): void {
  useHub.setState({ page: null });
}

export function openHome(): void {
  useHub.setState({ page: "home" });
}
