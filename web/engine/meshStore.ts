// The peer-mesh links: how this device reaches each other member, and how fast.
import { create } from "zustand";

export interface MeshPeer {
  /** "direct", "turn" or another path. */
  kind: string;
  rtt?: number;
}

export interface MeshState {
  ready: boolean;
  syncing: boolean;
  peers: Record<string, MeshPeer>;
}

export const useMeshStore = create<MeshState>()(() => ({
  ready: false,
  syncing: false,
  peers: {},
}));
