export const OVERLAY_CORNERS = [
  { id: "top-left", label: "слева сверху" },
  { id: "middle-left", label: "слева по центру" },
  { id: "bottom-left", label: "слева снизу" },
  { id: "top-right", label: "справа сверху" },
] as const;

export type OverlayCorner = (typeof OVERLAY_CORNERS)[number]["id"];

export function validateOverlayCorner(value: unknown): OverlayCorner {
  const hit = OVERLAY_CORNERS.find((c) => c.id === value);
  return hit ? hit.id : "top-left";
}
