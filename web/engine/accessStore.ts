// The cache of guild access snapshots (roles and channel rights of the signed-in user).
import { create } from "zustand";

export interface AccessSnapshot {
  guild_id: string;
  [field: string]: unknown;
}

export interface AccessState {
  snapshots: Record<string, AccessSnapshot>;
}

export const useAccessStore = create<AccessState>()(() => ({ snapshots: {} }));

export function cachedAccess(guildId: string): AccessSnapshot | null {
  return useAccessStore.getState().snapshots[guildId] ?? null;
}
