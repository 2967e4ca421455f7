// The host injects its bridge object into every page it serves; nothing else has it.
export function isDesktopShell(): boolean {
  return typeof window !== "undefined" && window.__WV_IPC__ != null;
}
