import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { captureInviteLinks } from "@guilds/invites";
import { applyStoredAppearance } from "@settings/appearance";
import "@settings/appSettingsSync";
import { AppRoot, preloadSignedInLayout } from "./AppRoot";
import { installClientErrorLog } from "./clientLog";
import { installDiagnosticHooks } from "./diagnosticHooks";
import { initI18n } from "../translator/i18n";
import { OverlayRoot } from "../overlay/OverlayRoot";
import { chooseApiServer } from "./servers";
import { hideSplash } from "./splash";

/** How long the start waits for the server choice before it renders anyway. */
export const SERVER_RACE_MS = 3000;

export function isOverlayWindow(hash: string = window.location.hash): boolean {
  return hash === "#overlay";
}

// The choice keeps running after the timer; when it lands later it still sets apiBase.
function raceServerChoice(): Promise<void> {
  return new Promise<void>((resolve) => {
    const timer = setTimeout(resolve, SERVER_RACE_MS);
    chooseApiServer()
      .catch(() => undefined)
      .finally(() => {
        clearTimeout(timer);
        resolve();
      });
  });
}

/** The page's start: runs once, when the main module has been evaluated. */
export async function boot(doc: Document = document): Promise<void> {
  const overlay = isOverlayWindow();
  installClientErrorLog();
  const container = doc.getElementById("root");
  if (!container) throw new Error('boot: no element "root"');
  const root = createRoot(container);
  if (overlay) {
    // index.html's inline script has already dropped the splash here.
    root.render(<OverlayRoot />);
    return;
  }
  applyStoredAppearance();
  installDiagnosticHooks();
  captureInviteLinks();
  preloadSignedInLayout();
  await Promise.allSettled([initI18n(), raceServerChoice()]);
  root.render(
    <StrictMode>
      <AppRoot />
    </StrictMode>,
  );
  hideSplash();
}
