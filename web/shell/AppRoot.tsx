// The application root: the login screen or the signed-in interface, and what both share.
import { useEffect } from "react";
import { LoginScreen } from "@account/LoginScreen";
import { autostartLocalModel, detectLocalAi } from "@assistant/status";
import { captureReferralCode, claimPendingReferral } from "@economy/referral";
import { BotDmToasts } from "./BotDmToasts";
import { MainLayout } from "./MainLayout";
import { UpdatePrompt } from "./UpdatePrompt";
import { WhatsNewDialog } from "./WhatsNewDialog";
import { useAuthStore } from "./session";
import { showToast } from "./toast";

export function AppRoot() {
  const token = useAuthStore((s) => s.accessToken);

  useEffect(() => {
    try {
      captureReferralCode();
    } catch {
      // a malformed address keeps its parameter
    }
  }, []);

  useEffect(() => {
    if (!token) return;
    let live = true;
    detectLocalAi()
      .then((usable) => {
        if (usable && live) autostartLocalModel();
      })
      .catch(() => undefined);
    claimPendingReferral()
      .then((inviter) => {
        if (inviter && live)
          showToast(`Вы пришли по приглашению ${inviter} — добро пожаловать в Vyre!`, "ok");
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [token]);

  return (
    <>
      {token ? <MainLayout /> : <LoginScreen />}
      <UpdatePrompt />
      <BotDmToasts />
      {token && <WhatsNewDialog />}
    </>
  );
}
