// Fixed values of the family-account sign-in: the account site's pages, the providers of the
// browser sign-in and the texts that more than one module shows.
import { ACCOUNT_SITE_ORIGIN } from "@shell/settings/buildConfig";

export { ACCOUNT_SITE_ORIGIN };

export const ACCOUNT_REGISTER_URL = `${ACCOUNT_SITE_ORIGIN}/auth/register`;
export const ACCOUNT_FORGOT_URL = `${ACCOUNT_SITE_ORIGIN}/auth/forgot`;
export const FAMILY_ACCOUNT_CABINET_URL = `${ACCOUNT_SITE_ORIGIN}/cabinet`;

export type OAuthProviderId = "google" | "yandex" | "github";

export interface OAuthProvider {
  id: OAuthProviderId;
  label: string;
}

export const OAUTH_PROVIDERS: readonly OAuthProvider[] = [
  { id: "google", label: "Google" },
  { id: "yandex", label: "Яндекс" },
  { id: "github", label: "GitHub" },
];

/** Sent as "app" with both family-account sign-ins. */
export const signInAppName = "vyre-desktop";

export const PASTE_BLOCKED_TEXT = "Введите пароль вручную — вставка отключена";

/** Shown when the service answers a browser sign-in token with 401. */
export const REJECTED_TOKEN_TEXT = "Сайт Tovrin не подтвердил вход. Попробуйте ещё раз.";

/** The longest a sign-out waits for the server before it clears the session anyway. */
export const LOGOUT_TIMEOUT_MS = 3000;
