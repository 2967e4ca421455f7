// What the main window shows while no one is signed in: the family-account sign-in by
// password or through the system browser; registration and password reset open the account
// site in the browser.
import { useEffect, useRef, useState, type FormEvent } from "react";
import { useInviteStore } from "@guilds/inviteStore";
import { LanguageSettings } from "@shell/translator/LanguageSettings";
import { useAuthStore } from "@shell/session/session";
import { useSettingsStore } from "@shell/settings/settings";
import {
  completeBrowserLogin,
  loadSignedInUser,
  signInWithPassword,
  storeSignIn,
} from "./accountApi";
import { BrandLogo } from "./BrandLogo";
import {
  browserLogin,
  browserLoginAvailable,
  cancelBrowserLogin,
  takeLoginFromHash,
} from "./browserLogin";
import {
  ACCOUNT_FORGOT_URL,
  ACCOUNT_REGISTER_URL,
  OAUTH_PROVIDERS,
  type OAuthProviderId,
} from "./constants";
import {
  browserLoginErrorText,
  browserSignInFailureText,
  hashSignInFailureText,
  loginErrorText,
} from "./errorTexts";
import { installAccountHooks } from "./automation";
import { openInSystemBrowser } from "./systemBrowser";
import "./LoginScreen.css";

if (typeof window !== "undefined") installAccountHooks();

export function LoginScreen() {
  const [login, setLogin] = useState("");
  const [password, setPassword] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [waitingProvider, setWaitingProvider] = useState<OAuthProviderId | null>(null);
  const [showApiField, setShowApiField] = useState(false);
  // The state above lags one render behind a fast second submit; these do not.
  const busyNow = useRef(false);
  const waitingNow = useRef(false);
  const hashTaken = useRef(false);

  const notice = useAuthStore((s) => s.notice);
  const setNotice = useAuthStore((s) => s.setNotice);
  const apiBase = useSettingsStore((s) => s.apiBase);
  const setApiBase = useSettingsStore((s) => s.setApiBase);
  const pendingInvite = useInviteStore((s) => s.pending);
  const inShell = browserLoginAvailable();

  useEffect(() => {
    if (hashTaken.current) return;
    hashTaken.current = true;
    const r = takeLoginFromHash();
    if (!r) return;
    if (r.error !== null) {
      setError(browserLoginErrorText(r.error));
      return;
    }
    if (r.token === null) return;
    busyNow.current = true;
    setBusy(true);
    completeBrowserLogin(r.token)
      .catch((e: unknown) => setError(hashSignInFailureText(e)))
      .finally(() => {
        busyNow.current = false;
        setBusy(false);
      });
  }, []);

  const submitLogin = async (e: FormEvent<HTMLFormElement>) => {
    e.preventDefault();
    if (busyNow.current || waitingNow.current) return;
    setError(null);
    setNotice(null);
    busyNow.current = true;
    setBusy(true);
    try {
      storeSignIn(await signInWithPassword(login.trim(), password));
      setPassword("");
      await loadSignedInUser();
    } catch (failure) {
      setError(loginErrorText(failure));
    } finally {
      busyNow.current = false;
      setBusy(false);
    }
  };

  const startBrowserLogin = async (id: OAuthProviderId) => {
    if (busyNow.current || waitingNow.current) return;
    setError(null);
    setNotice(null);
    waitingNow.current = true;
    setWaitingProvider(id);
    try {
      await completeBrowserLogin(await browserLogin(id));
    } catch (failure) {
      setError(browserSignInFailureText(failure));
    } finally {
      waitingNow.current = false;
      setWaitingProvider(null);
    }
  };

  return (
    <main className="tv-login" data-testid="signed-out">
      <div className="tv-login-card">
        <header className="tv-login-head">
          <BrandLogo size={64} />
          <h1>Tovrin Vyre</h1>
          <p>Войти через аккаунт Tovrin</p>
        </header>

        {pendingInvite && (
          <p className="tv-login-note tv-login-invite" data-testid="login-invite">
            {`Войдите, чтобы вступить на сервер по приглашению ${pendingInvite}`}
          </p>
        )}
        {notice && (
          <p className="tv-login-note tv-login-notice" role="status" data-testid="login-notice">
            {notice}
          </p>
        )}

        <LanguageSettings compact />

        <form className="tv-login-form" onSubmit={(e) => void submitLogin(e)}>
          <input
            className="tv-login-field"
            type="text"
            name="login"
            placeholder="Почта или никнейм"
            autoComplete="username"
            required
            value={login}
            onChange={(e) => setLogin(e.target.value)}
          />
          <input
            className="tv-login-field"
            type="password"
            name="password"
            placeholder="Пароль"
            autoComplete="current-password"
            required
            value={password}
            onChange={(e) => setPassword(e.target.value)}
          />
          <div className="tv-login-forgot">
            <button
              type="button"
              className="tv-login-link"
              onClick={() => void openInSystemBrowser(ACCOUNT_FORGOT_URL)}
            >
              Забыли пароль?
            </button>
          </div>
          {error && (
            <p className="tv-login-error" role="alert" data-testid="login-error">
              {error}
            </p>
          )}
          <button
            type="submit"
            className="tv-btn tv-btn-accent tv-login-submit"
            disabled={busy || waitingProvider !== null}
          >
            {busy ? "…" : "Войти"}
          </button>
        </form>

        <div className="tv-login-divider">
          <span>или</span>
        </div>

        {!inShell ? (
          <p className="tv-login-hint">
            Вход через Google, Яндекс и GitHub доступен в приложении Tovrin Vyre
          </p>
        ) : waitingProvider !== null ? (
          <div className="tv-login-waiting" data-testid="login-waiting">
            <p>Завершите вход в открывшемся браузере…</p>
            <p className="tv-login-small">Ожидание до 3 минут</p>
            <button
              type="button"
              className="tv-btn tv-login-cancel"
              onClick={() => void cancelBrowserLogin()}
            >
              Отмена
            </button>
          </div>
        ) : (
          <div className="tv-login-providers">
            {OAUTH_PROVIDERS.map((p) => (
              <button
                key={p.id}
                type="button"
                className="tv-btn tv-login-provider"
                disabled={busy}
                onClick={() => void startBrowserLogin(p.id)}
              >
                {p.label}
              </button>
            ))}
          </div>
        )}

        <p className="tv-login-register">
          Нет аккаунта?{" "}
          <button
            type="button"
            className="tv-login-link"
            onClick={() => void openInSystemBrowser(ACCOUNT_REGISTER_URL)}
          >
            Регистрация
          </button>
        </p>
        <p className="tv-login-small tv-login-center">
          Один аккаунт для Tovrin Agent и Tovrin Vyre
        </p>

        <button
          type="button"
          className="tv-login-api-toggle"
          aria-expanded={showApiField}
          onClick={() => setShowApiField((v) => !v)}
        >
          {`Настройки API (${apiBase})`}
        </button>
        {showApiField && (
          <input
            className="tv-login-field tv-login-api"
            type="text"
            data-testid="login-api-field"
            spellCheck={false}
            value={apiBase}
            onChange={(e) => setApiBase(e.target.value)}
          />
        )}
      </div>
    </main>
  );
}
