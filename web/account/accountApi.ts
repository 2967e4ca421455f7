// The account's REST calls, sign-out and the sign-in sequences. Every result lands in the
// session store; a sign-in writes it in the order family token, tokens, user record.
import { closeGatewayForSignOut } from "@engine/gatewaySession";
import { api, apiFetch } from "@shell/session/api";
import { useAuthStore, type UserRecord } from "@shell/session/session";
import { LOGOUT_TIMEOUT_MS, signInAppName } from "./constants";

/** The answer of both family-account sign-ins. */
export interface SignInAnswer {
  access_token: string;
  refresh_token: string;
  user_id: string;
  username: string;
  tovrin_token: string;
}

export const SIGN_IN_PATH = "/api/v1/auth/tovrin";
export const ME_PATH = "/api/v1/users/me";
export const LOGOUT_PATH = "/api/v1/auth/logout";
export const LOGOUT_ALL_PATH = "/api/v1/auth/logout-all";
export const CHANGE_PASSWORD_PATH = "/api/v1/auth/change-password";

/** `login` is an e-mail address or a nickname; the service takes either under "email". */
export function signInWithPassword(login: string, password: string): Promise<SignInAnswer> {
  return api.post<SignInAnswer>(SIGN_IN_PATH, { email: login, password, app: signInAppName });
}

export function exchangeBrowserToken(token: string): Promise<SignInAnswer> {
  return api.post<SignInAnswer>(SIGN_IN_PATH, { token, app: signInAppName });
}

export function fetchMe(): Promise<UserRecord> {
  return api.get<UserRecord>(ME_PATH);
}

export async function postLogout(): Promise<void> {
  const { refreshToken, tovrinToken } = useAuthStore.getState();
  const headers: Record<string, string> = {};
  if (tovrinToken) headers["X-Tovrin-Token"] = tovrinToken;
  await apiFetch(LOGOUT_PATH, {
    method: "POST",
    headers,
    body: JSON.stringify(refreshToken ? { refresh_token: refreshToken } : {}),
  });
}

export async function logoutAll(): Promise<void> {
  await api.post(LOGOUT_ALL_PATH);
}

export async function changePassword(current: string, next: string): Promise<void> {
  await api.post(CHANGE_PASSWORD_PATH, { current_password: current, new_password: next });
}

/**
 * Signs out on this device. Never fails: the session is cleared even when the server cannot
 * be reached, after LOGOUT_TIMEOUT_MS at the latest; a slower request finishes on its own.
 */
export async function logout(): Promise<void> {
  // Before the server hears of it: its ending of this session must not read as a revocation.
  closeGatewayForSignOut();
  if (useAuthStore.getState().accessToken) {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const bound = new Promise<void>((resolve) => {
      timer = setTimeout(resolve, LOGOUT_TIMEOUT_MS);
    });
    await Promise.race([postLogout().catch(() => undefined), bound]);
    clearTimeout(timer);
  }
  useAuthStore.getState().clear();
}

/** Stores a sign-in answer; with the access token stored the root shows the main layout. */
export function storeSignIn(answer: SignInAnswer): void {
  const store = useAuthStore.getState();
  store.setTovrin(answer.tovrin_token ?? null);
  store.setTokens(answer);
}

/** Fills the user record after a sign-in; a failure leaves it to the gateway's later fetch. */
export async function loadSignedInUser(): Promise<void> {
  try {
    useAuthStore.getState().setUser(await fetchMe());
  } catch {
    // the record stays empty until the gateway session fetches it
  }
}

/** The password sign-in: the login is trimmed, the password sent as typed. */
export async function passwordSignIn(login: string, password: string): Promise<void> {
  storeSignIn(await signInWithPassword(login.trim(), password));
  await loadSignedInUser();
}

/** The second half of every browser sign-in: the token is exchanged for a session. */
export async function completeBrowserLogin(token: string): Promise<void> {
  storeSignIn(await exchangeBrowserToken(token));
  await loadSignedInUser();
}
