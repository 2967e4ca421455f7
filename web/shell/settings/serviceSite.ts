// The service's web site: invite pages, the release history, guides. It is the account
// site's origin, one build setting shared with the host.
import { ACCOUNT_SITE_ORIGIN } from "./buildConfig";

export const SERVICE_WEB_ORIGIN: string = ACCOUNT_SITE_ORIGIN;

export const SERVICE_WEB_HOST: string = (() => {
  try {
    return new URL(SERVICE_WEB_ORIGIN).host;
  } catch {
    return SERVICE_WEB_ORIGIN;
  }
})();
