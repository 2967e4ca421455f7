// Opens outside pages (the account site, links in messages) in the user's own browser.
import { framework } from "@shell/platform/native";
import { isDesktopShell, isExternalUrl } from "@shell/platform/platform";

/**
 * Never rejects. Only http(s), mailto and tel leave the page; a URL that the host's opener
 * refuses is not tried again through a new browser window.
 */
export async function openInSystemBrowser(url: string): Promise<void> {
  if (!isExternalUrl(url)) {
    console.warn("openInSystemBrowser: refused", url);
    return;
  }
  if (isDesktopShell()) {
    let opener: Awaited<ReturnType<typeof framework.opener>> | undefined;
    try {
      opener = await framework.opener();
    } catch {
      // the opener's module did not load: a new browser window below still opens the page
    }
    if (opener) {
      try {
        await opener.openUrl(url);
      } catch (e) {
        console.warn("openInSystemBrowser: the opener refused", url, e);
      }
      return;
    }
  }
  try {
    window.open(url, "_blank", "noopener");
  } catch {
    // nothing left to try
  }
}
