// Deployment settings fixed at build time (vite.config.ts fills them in from the environment).
declare const __TV_API_SERVERS__: string;
declare const __TV_ACCOUNT_SITE_ORIGIN__: string;
declare const __TV_BLOCKED_API_HOSTS__: string;

/** Comma-separated API base URLs built into the page. */
export const BUILD_API_SERVERS: string = __TV_API_SERVERS__;
/** The account service's web origin; the host is built with the same value. */
export const ACCOUNT_SITE_ORIGIN: string = __TV_ACCOUNT_SITE_ORIGIN__.replace(/\/+$/, "");
export const BUILD_BLOCKED_API_HOSTS: readonly string[] = __TV_BLOCKED_API_HOSTS__
  .split(/[\s,;]+/)
  .map((h) => h.trim().toLowerCase())
  .filter(Boolean);
