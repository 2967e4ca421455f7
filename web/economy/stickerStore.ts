// The sticker-pack manager and the sticker media preview.
import { create } from "zustand";

export interface StickerState {
  managerOpen: boolean;
  previewMedia: string | null;
  setManagerOpen(open: boolean): void;
  setPreviewMedia(media: string | null): void;
}

export const useStickerStore = create<StickerState>()((set) => ({
  managerOpen: false,
  previewMedia: null,
  setManagerOpen: (open) => set({ managerOpen: open }),
  setPreviewMedia: (media) => set({ previewMedia: media }),
}));
