// A referral code from the page address, kept until the user is signed in and then claimed.
import { api, localDeviceId } from "@shell/session/api";
import { readStored, removeStored, writeStored } from "@shell/platform/storage";

export const PENDING_REF_KEY = "tv.pendingRef";
const REF_CODE = /^[A-Z0-9]{4,16}$/;

export function captureReferralCode(): void {
  const url = new URL(window.location.href);
  const ref = url.searchParams.get("ref");
  if (ref === null) return;
  const code = ref.toUpperCase();
  if (!REF_CODE.test(code)) return;
  writeStored(PENDING_REF_KEY, code);
  url.searchParams.delete("ref");
  window.history.replaceState(window.history.state, "", url.pathname + url.search + url.hash);
}

/** The inviter's name when the recorded code was claimed; null on any failure. */
export async function claimPendingReferral(): Promise<string | null> {
  const code = readStored(PENDING_REF_KEY);
  if (!code) return null;
  try {
    const answer = await api.post<{ inviter?: string | null }>("/api/v1/referral/claim", {
      code,
      device_id: localDeviceId(),
    });
    removeStored(PENDING_REF_KEY);
    return typeof answer?.inviter === "string" && answer.inviter ? answer.inviter : null;
  } catch {
    removeStored(PENDING_REF_KEY);
    return null;
  }
}
