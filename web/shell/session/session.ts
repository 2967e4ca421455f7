// The signed-in session, persisted under "tovrin-auth" and shared with the program's other
// windows through the storage event.
import { create } from "zustand";
import { persist } from "zustand/middleware";
import { persistStorage } from "../platform/storage";

export const AUTH_STORAGE_KEY = "tovrin-auth";
export const SESSION_REVOKED_NOTICE =
  "Сессия Tovrin завершена (вход выполнен в другом приложении или токен отозван). Войдите снова.";

/** The server's user record; the shell reads only a few of its fields. */
export interface UserRecord {
  id: string;
  username?: string;
  display_name?: string | null;
  [field: string]: unknown;
}

export interface TokenAnswer {
  access_token?: string | null;
  refresh_token?: string | null;
  user_id?: string | null;
  username?: string | null;
  tovrin_token?: string | null;
}

export interface AuthSession {
  accessToken: string | null;
  refreshToken: string | null;
  userId: string | null;
  username: string | null;
  user: UserRecord | null;
  tovrinToken: string | null;
  notice: string | null;
}

export interface AuthActions {
  setTokens(answer: TokenAnswer): void;
  setUser(user: UserRecord | null): void;
  setTovrin(token: string | null): void;
  setNotice(text: string | null): void;
  clear(): void;
}

export type AuthState = AuthSession & AuthActions;
export type StoredSession = Pick<
  AuthSession,
  "accessToken" | "refreshToken" | "userId" | "username" | "tovrinToken"
>;

export const useAuthStore = create<AuthState>()(
  persist(
    (set) => ({
      accessToken: null,
      refreshToken: null,
      userId: null,
      username: null,
      user: null,
      tovrinToken: null,
      notice: null,
      setTokens: (a) =>
        set({
          accessToken: a.access_token ?? null,
          refreshToken: a.refresh_token ?? null,
          userId: a.user_id ?? null,
          username: a.username ?? null,
        }),
      setUser: (user) => set({ user }),
      setTovrin: (token) => set({ tovrinToken: token }),
      setNotice: (text) => set({ notice: text }),
      clear: () =>
        set({
          accessToken: null,
          refreshToken: null,
          userId: null,
          username: null,
          user: null,
          tovrinToken: null,
        }),
    }),
    {
      name: AUTH_STORAGE_KEY,
      version: 0,
      storage: persistStorage<StoredSession>(),
      partialize: (s): StoredSession => ({
        accessToken: s.accessToken,
        refreshToken: s.refreshToken,
        userId: s.userId,
        username: s.username,
        tovrinToken: s.tovrinToken,
      }),
    },
  ),
);

// Another window signed in, renewed or signed out: take its stored session over ours.
if (typeof window !== "undefined") {
  window.addEventListener("storage", (e) => {
    if (e.key === AUTH_STORAGE_KEY && e.newValue !== null) void useAuthStore.persist.rehydrate();
  });
}
