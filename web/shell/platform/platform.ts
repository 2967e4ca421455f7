// Where the page runs and what its host offers: the desktop shell's bridge, links opened
// outside, the narrow-layout flag.
import { create } from "zustand";
import { framework } from "./native";

/** The mobile build's bridge; absent on the desktop. */
interface MobileBridge {
  isNativePlatform?: () => boolean;
  openUrl?: (url: string) => Promise<void>;
}

declare global {
  interface Window {
    __tvMobile?: MobileBridge;
  }
}

// The host injects its bridge object into every page it serves; nothing else has it.
export function isDesktopShell(): boolean {
  return typeof window !== "undefined" && window.__WV_IPC__ != null;
}

export function isNativeApp(): boolean {
  if (isDesktopShell()) return false;
  try {
    return typeof window !== "undefined" && window.__tvMobile?.isNativePlatform?.() === true;
  } catch {
    return false;
  }
}

/** Only these leave the program; anything else (file:, javascript:, our own scheme) does not. */
export const EXTERNAL_URL_SCHEMES: readonly string[] = ["http:", "https:", "mailto:", "tel:"];

export function isExternalUrl(url: string): boolean {
  try {
    return EXTERNAL_URL_SCHEMES.includes(new URL(url).protocol);
  } catch {
    return false;
  }
}

export async function openExternal(url: string): Promise<void> {
  if (!isExternalUrl(url)) {
    console.warn("openExternal: refused", url);
    return;
  }
  if (isNativeApp()) {
    try {
      await window.__tvMobile?.openUrl?.(url);
      return;
    } catch {
      // falls through to the browser
    }
  }
  await openThroughHost(url, "noopener,noreferrer", "openExternal");
}

/**
 * Opens an outside URL, already checked, through the desktop host's opener, or else in a new
 * browsing context with these window features. Never rejects; `caller` names the warning.
 */
export async function openThroughHost(
  url: string,
  features: string,
  caller: string,
): Promise<void> {
  if (isDesktopShell()) {
    let opener: Awaited<ReturnType<typeof framework.opener>> | undefined;
    try {
      opener = await framework.opener();
    } catch {
      // the module did not load: the browser context below still opens it
    }
    if (opener) {
      try {
        await opener.openUrl(url);
      } catch (e) {
        // The host refused it; a new browsing context would only try again.
        console.warn(`${caller}: the opener refused`, url, e);
      }
      return;
    }
  }
  try {
    window.open(url, "_blank", features);
  } catch {
    // nothing left to try
  }
}

export function wantsMobileLayout(
  width: number = typeof window !== "undefined" ? window.innerWidth : 1200,
  height: number = typeof window !== "undefined" ? window.innerHeight : 900,
  coarsePointer: boolean = typeof window !== "undefined" &&
    typeof window.matchMedia === "function" &&
    window.matchMedia("(pointer: coarse)").matches,
): boolean {
  return isNativeApp() || width < 700 || (coarsePointer && Math.min(width, height) < 500);
}

export const useMobileLayout = create<{ mobile: boolean }>()(() => ({
  mobile: wantsMobileLayout(),
}));

if (typeof window !== "undefined") {
  window.addEventListener("resize", () => {
    const mobile = wantsMobileLayout();
    if (mobile !== useMobileLayout.getState().mobile) useMobileLayout.setState({ mobile });
  });
}

export const useMobileUi = create<{ drawer: boolean }>()(() => ({ drawer: false }));

export function openDrawer(): void {
  useMobileUi.setState({ drawer: true });
}

export function closeDrawer(): void {
  useMobileUi.setState({ drawer: false });
}

export type MediaKind = "microphone" | "camera";

export async function ensureMediaPermission(_kind: MediaKind): Promise<"granted"> {
  return "granted";
}

export async function openAppSettings(): Promise<void> {}

export function nativeForeground(): boolean | null {
  return null;
}
