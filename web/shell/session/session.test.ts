import { describe, expect, it } from "vitest";
import { AUTH_STORAGE_KEY, useAuthStore } from "./session";

const stored = () =>
  JSON.parse(localStorage.getItem(AUTH_STORAGE_KEY)!) as { state: unknown; version: number };

describe("session store", () => {
  it("stores the tokens and ids only, as {state, version 0}", () => {
    useAuthStore
      .getState()
      .setTokens({ access_token: "a", refresh_token: "r", user_id: "u", username: "n" });
    useAuthStore.getState().setUser({ id: "u" });
    useAuthStore.getState().setTovrin("fam");
    useAuthStore.getState().setNotice("x");
    expect(stored()).toEqual({
      state: {
        accessToken: "a",
        refreshToken: "r",
        userId: "u",
        username: "n",
        tovrinToken: "fam",
      },
      version: 0,
    });
  });

  it("setTokens replaces all four; a missing field becomes empty", () => {
    useAuthStore.getState().setTokens({ access_token: "a2", refresh_token: "r2" });
    expect(useAuthStore.getState()).toMatchObject({
      accessToken: "a2",
      refreshToken: "r2",
      userId: null,
      username: null,
    });
  });

  it("clear signs out and leaves the notice", () => {
    useAuthStore.getState().setNotice("Войдите снова");
    useAuthStore.getState().clear();
    expect(useAuthStore.getState()).toMatchObject({
      accessToken: null,
      refreshToken: null,
      user: null,
      tovrinToken: null,
      notice: "Войдите снова",
    });
  });

  it("another window's change of the stored session reaches this one", () => {
    const other = JSON.stringify({
      state: {
        accessToken: "A",
        refreshToken: "R",
        userId: "u9",
        username: "z",
        tovrinToken: null,
      },
      version: 0,
    });
    localStorage.setItem(AUTH_STORAGE_KEY, other);
    window.dispatchEvent(new StorageEvent("storage", { key: AUTH_STORAGE_KEY, newValue: other }));
    expect(useAuthStore.getState()).toMatchObject({
      accessToken: "A",
      refreshToken: "R",
      userId: "u9",
    });
  });
});
