// The application root. Until the login screen and the main layout exist it shows the
// session's state plainly: signed out with the login notice, or signed in as whom.
import { useEffect } from "react";
import { useGatewaySession } from "@engine/gatewaySession";
import { GlobalDialogHost } from "@settings/GlobalDialogHost";
import { LoginScreen } from "@account/LoginScreen";
import { api } from "./api";
import { useAuthStore, type UserRecord } from "./session";

function SignedIn() {
  useGatewaySession();
  const user = useAuthStore((s) => s.user);
  const username = useAuthStore((s) => s.username);
  useEffect(() => {
    api
      .get<UserRecord>("/api/v1/users/me")
      .then((u) => useAuthStore.getState().setUser(u))
      .catch((e: unknown) => console.warn("users/me", e));
  }, []);
  const name = user?.display_name || user?.username || username || "";
  return (
    <main className="tv-boot" data-testid="signed-in">
      <h1>Tovrin Vyre</h1>
      <p>
        <span>Вы вошли как</span> <strong data-testid="user-name">{name}</strong>
      </p>
    </main>
  );
}

export function AppRoot() {
  const token = useAuthStore((s) => s.accessToken);
  return (
    <>
      {token ? <SignedIn /> : <LoginScreen />}
      <GlobalDialogHost />
    </>
  );
}

/** The overlay window's root; its view is filled in by the overlay itself. */
export function OverlayRoot() {
  return <div className="tv-overlay-root" />;
}
