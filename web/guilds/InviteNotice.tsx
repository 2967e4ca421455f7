// The notice of the last invite acted on, shown for 6 s.
import { useEffect } from "react";
import { useInviteStore } from "./inviteStore";

export const INVITE_NOTICE_MS = 6000;

export function InviteNotice() {
  const notice = useInviteStore((s) => s.notice);
  useEffect(() => {
    if (!notice) return;
    const t = setTimeout(() => useInviteStore.getState().set({ notice: null }), INVITE_NOTICE_MS);
    return () => clearTimeout(t);
  }, [notice]);
  if (!notice) return null;
  return (
    <div
      className={`tv-invite-notice ${notice.ok ? "tv-toast-ok" : "tv-toast-error"}`}
      role="status"
      data-testid="invite-notice"
    >
      {notice.text}
    </div>
  );
}
