// The page side of the browser sign-in: the native command with its cancel, and a result
// that comes back in the page's own address hash.
import { invokeCommand } from "@shell/platform/commands";
import { isDesktopShell } from "@shell/platform/platform";
import { failureMessage } from "./errorTexts";

/** A failure of the native sign-in command; its message is the command's error code. */
export class BrowserLoginError extends Error {
  readonly code = "BROWSER_LOGIN_FAILED" as const;

  constructor(message: string) {
    super(message);
    this.name = "BrowserLoginError";
  }
}

export function browserLoginAvailable(): boolean {
  return isDesktopShell();
}

/** Resolves with the sign-in token; rejects with a BrowserLoginError (it has no status). */
export async function browserLogin(provider?: string): Promise<string> {
  try {
    return await invokeCommand("tovrin_browser_login", provider ? { provider } : {});
  } catch (e) {
    throw new BrowserLoginError(failureMessage(e));
  }
}

/** A waiting browserLogin then rejects with "cancelled". */
export async function cancelBrowserLogin(): Promise<void> {
  if (!isDesktopShell()) return;
  try {
    await invokeCommand("tovrin_browser_login_cancel");
  } catch {
    // nothing waits for the cancel: the sign-in ends, or it had already ended
  }
}

export interface HashLogin {
  token: string | null;
  error: string | null;
}

const HASH_LOGIN = /^#tovrin_login(_error)?=/;

/**
 * Takes a sign-in result out of the location hash ("#tovrin_login=<token>" or
 * "#tovrin_login_error=<code>") and removes the hash, so a reload does not use it again.
 */
export function takeLoginFromHash(
  location: Location = window.location,
  history: History = window.history,
): HashLogin | null {
  if (!HASH_LOGIN.test(location.hash)) return null;
  const params = new URLSearchParams(location.hash.slice(1));
  try {
    history.replaceState(history.state, "", location.pathname + location.search);
  } catch {
    // the hash stays in the address; the result is still taken
  }
  const token = params.get("tovrin_login") || null;
  const error = params.get("tovrin_login_error") || null;
  return token === null && error === null ? null : { token, error };
}
