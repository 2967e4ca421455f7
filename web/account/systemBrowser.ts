// Opens outside pages (the account site, links in messages) in the user's own browser.
import { isExternalUrl, openThroughHost } from "@shell/platform/platform";

/**
 * Never rejects. Only http(s), mailto and tel leave the page; a URL that the host's opener
 * refuses is not tried again through a new browser window.
 */
export async function openInSystemBrowser(url: string): Promise<void> {
  if (!isExternalUrl(url)) {
    console.warn("openInSystemBrowser: refused", url);
    return;
  }
  await openThroughHost(url, "noopener", "openInSystemBrowser");
}
