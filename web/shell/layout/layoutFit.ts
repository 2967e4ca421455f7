// Which columns of the desktop layout fit beside the chat at a window width.
export const RAIL_WIDTH = 72;
export const SIDEBAR_WIDTH = 240;
export const MEMBERS_WIDTH = 224;
export const THREAD_WIDTH = 380;
export const MIN_CHAT_WIDTH = 420;
export const MIN_SPLIT_CHAT_WIDTH = 640;

export type RightKind = "thread" | "members" | null;

export interface LayoutFit {
  sidebarInline: boolean;
  rightInline: boolean;
}

export function layoutFit(width: number, rightKind: RightKind, split = false): LayoutFit {
  const free = width - RAIL_WIDTH;
  const chat = split ? MIN_SPLIT_CHAT_WIDTH : MIN_CHAT_WIDTH;
  const right = rightKind === "thread" ? THREAD_WIDTH : rightKind === "members" ? MEMBERS_WIDTH : 0;
  if (free >= SIDEBAR_WIDTH + right + chat) return { sidebarInline: true, rightInline: true };
  if (free >= SIDEBAR_WIDTH + chat) return { sidebarInline: true, rightInline: right === 0 };
  return { sidebarInline: false, rightInline: right === 0 };
}
