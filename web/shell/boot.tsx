import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { BootScreen, OverlayRoot } from "./BootScreen";
import { hideSplash } from "./splash";

export function isOverlayWindow(hash: string = window.location.hash): boolean {
  return hash === "#overlay";
}

/** The page's start: runs once, when the main module has been evaluated. */
export function boot(doc: Document = document): void {
  const container = doc.getElementById("root");
  if (!container) throw new Error('boot: no element "root"');
  const root = createRoot(container);
  if (isOverlayWindow()) {
    // index.html's inline script has already dropped the splash here.
    root.render(<OverlayRoot />);
    return;
  }
  root.render(
    <StrictMode>
      <BootScreen />
    </StrictMode>,
  );
  hideSplash();
}
