// The application root: the login screen or the signed-in interface, and what both share.
import { lazy, Suspense, useEffect } from "react";
import { LoginScreen } from "@account/LoginScreen";
import { autostartLocalModel, detectLocalAi } from "@assistant/status";
import { captureReferralCode, claimPendingReferral } from "@economy/referral";
import { BotDmToasts } from "../notifications/BotDmToasts";
import { UpdatePrompt } from "../update/UpdatePrompt";
import { WhatsNewDialog } from "../update/WhatsNewDialog";
import { useAuthStore } from "../session/session";
import { showToast } from "../dialogs/toast";

// The signed-in interface is a module of its own: the login screen does not load it, and a
// start with a stored session fetches it while the language and the server are chosen.
const loadMainLayout = () => import("../layout/MainLayout");
const MainLayout = lazy(() => loadMainLayout().then((m) => ({ default: m.MainLayout })));

/** Starts loading the signed-in interface when a session is stored; never fails. */
export function preloadSignedInLayout(): void {
  if (useAuthStore.getState().accessToken) loadMainLayout().catch(() => undefined);
}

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
      {token ? (
        <Suspense fallback={null}>
          <MainLayout />
        </Suspense>
      ) : (
        <LoginScreen />
      )}
      <UpdatePrompt />
      <BotDmToasts />
      {token && <WhatsNewDialog />}
    </>
  );
}
