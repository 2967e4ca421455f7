import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeIpc, removeFakeIpc, type FakeIpc } from "@framework/testing/fakeIpc";
import { useInviteStore } from "@guilds/inviteStore";
import { useAuthStore } from "@shell/session/session";
import { useSettingsStore } from "@shell/settings/settings";
import { ACCOUNT_FORGOT_URL, ACCOUNT_REGISTER_URL } from "./constants";
import { LoginScreen } from "./LoginScreen";
import { ANSWER, BASE, ME, fakeServer, json, resetStores, type Seen } from "./testServer";

const WRONG = "Неверный логин или пароль";
const REJECTED = "Сайт Tovrin не подтвердил вход. Попробуйте ещё раз.";
const TIMEOUT = "Время ожидания входа истекло (3 мин). Попробуйте ещё раз.";
const OUTSIDE_HINT = "Вход через Google, Яндекс и GitHub доступен в приложении Tovrin Vyre";

beforeEach(() => {
  resetStores();
  useInviteStore.setState({ pending: null });
});
afterEach(() => {
  removeFakeIpc();
  window.history.replaceState(null, "", "/");
});

// The root's rule: the screen while no access token is stored, the main layout after.
function Root() {
  const token = useAuthStore((s) => s.accessToken);
  return token ? <p>main layout</p> : <LoginScreen />;
}

const loginField = () => screen.getByPlaceholderText("Почта или никнейм") as HTMLInputElement;
const passwordField = () => screen.getByPlaceholderText("Пароль") as HTMLInputElement;
const submitButton = () => screen.getByRole("button", { name: /^(Войти|…)$/ }) as HTMLButtonElement;
const providerButton = (label: string) =>
  screen.queryByRole("button", { name: label }) as HTMLButtonElement | null;
const errorLine = () => screen.queryByRole("alert")?.textContent ?? null;

function fill(login: string, password: string) {
  fireEvent.change(loginField(), { target: { value: login } });
  fireEvent.change(passwordField(), { target: { value: password } });
}

function submit() {
  fireEvent.submit(submitButton().form!);
}

/** A reply that waits until the test releases it. */
function held() {
  let release!: (r: Response) => void;
  const reply = () => new Promise<Response>((r) => (release = r));
  return { reply, release: (r: Response) => act(async () => release(r)) };
}

/** The host side: a browser sign-in that waits until the test answers it. */
function desktopHost(): FakeIpc & { answerLogin(kind: 1 | 2, value: string): Promise<void> } {
  const ipc = installFakeIpc((c) =>
    c.cmd === "tovrin_browser_login" ? { later: true } : undefined,
  );
  return Object.assign(ipc, {
    answerLogin: async (kind: 1 | 2, value: string) => {
      // The command goes out once the framework's module has loaded.
      const call = await waitFor(() => ipc.lastCall("tovrin_browser_login"));
      await act(async () => ipc.deliver([[kind, call.id, value]]));
    },
  });
}

describe("LoginScreen controls", () => {
  it("outside the desktop shell shows the form and the line about the app", () => {
    render(<LoginScreen />);
    expect(screen.getByRole("heading").textContent).toBe("Tovrin Vyre");
    expect(screen.getByText("Войти через аккаунт Tovrin")).toBeTruthy();
    expect(loginField()).toMatchObject({ required: true, autocomplete: "username" });
    expect(passwordField()).toMatchObject({
      required: true,
      type: "password",
      autocomplete: "current-password",
    });
    expect(screen.getByText(OUTSIDE_HINT)).toBeTruthy();
    for (const label of ["Google", "Яндекс", "GitHub"]) expect(providerButton(label)).toBeNull();
    expect(screen.getByText("Один аккаунт для Tovrin Agent и Tovrin Vyre")).toBeTruthy();
    expect(screen.getByRole("radiogroup", { name: "Язык интерфейса" })).toBeTruthy();
    expect(errorLine()).toBeNull();
  });

  it("inside the desktop shell shows the three providers in order", () => {
    installFakeIpc();
    render(<LoginScreen />);
    const labels = [...document.querySelectorAll(".tv-login-provider")].map((b) => b.textContent);
    expect(labels).toEqual(["Google", "Яндекс", "GitHub"]);
    expect(screen.queryByText(OUTSIDE_HINT)).toBeNull();
  });

  it.each([
    ["Забыли пароль?", ACCOUNT_FORGOT_URL],
    ["Регистрация", ACCOUNT_REGISTER_URL],
  ])("%s opens the account site", async (label, url) => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    render(<LoginScreen />);
    fireEvent.click(screen.getByRole("button", { name: label }));
    await waitFor(() => expect(open).toHaveBeenCalledWith(url, "_blank", "noopener"));
  });

  it("names the pending invite", () => {
    useInviteStore.setState({ pending: "AB12CD" });
    render(<LoginScreen />);
    expect(screen.getByTestId("login-invite").textContent).toBe(
      "Войдите, чтобы вступить на сервер по приглашению AB12CD",
    );
  });

  it("the API field writes every edit, and a trailing slash disappears at once", () => {
    render(<LoginScreen />);
    const toggle = screen.getByRole("button", { name: `Настройки API (${BASE})` });
    expect(screen.queryByTestId("login-api-field")).toBeNull();
    fireEvent.click(toggle);
    const field = screen.getByTestId("login-api-field") as HTMLInputElement;
    expect(field.value).toBe(BASE);
    fireEvent.change(field, { target: { value: "http://127.0.0.1:9" } });
    expect(useSettingsStore.getState().apiBase).toBe("http://127.0.0.1:9");
    expect(toggle.textContent).toBe("Настройки API (http://127.0.0.1:9)");
    fireEvent.change(field, { target: { value: "http://127.0.0.1:9/" } });
    expect(useSettingsStore.getState().apiBase).toBe("http://127.0.0.1:9");
    expect(field.value).toBe("http://127.0.0.1:9");
    fireEvent.click(toggle);
    expect(screen.queryByTestId("login-api-field")).toBeNull();
  });
});

describe("password sign-in", () => {
  it("sends the trimmed login and the password as typed; the main layout follows the tokens", async () => {
    const me = held();
    const seen = fakeServer({
      "/api/v1/auth/tovrin": [json(200, ANSWER)],
      "/api/v1/users/me": [me.reply],
    });
    render(<Root />);
    fill("  anna@example.test \n", " pass word ");
    submit();
    await screen.findByText("main layout");
    expect(seen[0]!.body).toEqual({
      email: "anna@example.test",
      password: " pass word ",
      app: "vyre-desktop",
    });
    // Shown before the user record has arrived.
    expect(useAuthStore.getState().user).toBeNull();
    await me.release(json(200, ME));
    expect(useAuthStore.getState().user).toEqual(ME);
  });

  it("after a success the password field is emptied and the login kept", async () => {
    fakeServer({ "/api/v1/auth/tovrin": [json(200, ANSWER)], "/api/v1/users/me": [json(200, ME)] });
    render(<LoginScreen />);
    fill("anna", "pw");
    submit();
    await waitFor(() => expect(passwordField().value).toBe(""));
    expect(loginField().value).toBe("anna");
    await waitFor(() => expect(submitButton().disabled).toBe(false));
  });

  it("is busy while the request runs: one request, fields editable, providers disabled", async () => {
    installFakeIpc();
    const signIn = held();
    const seen = fakeServer({ "/api/v1/auth/tovrin": [signIn.reply] });
    render(<LoginScreen />);
    fill("anna", "bad");
    submit();
    await waitFor(() => expect(submitButton().textContent).toBe("…"));
    expect(submitButton().disabled).toBe(true);
    expect(providerButton("Google")!.disabled).toBe(true);
    submit();
    fireEvent.click(providerButton("Google")!);
    expect(loginField().disabled || passwordField().disabled).toBe(false);
    fireEvent.change(loginField(), { target: { value: "anna2" } });
    expect(loginField().value).toBe("anna2");

    await signIn.release(json(401, { detail: WRONG }));
    expect(seen).toHaveLength(1);
    expect(errorLine()).toBe(WRONG);
    expect(submitButton()).toMatchObject({ textContent: "Войти", disabled: false });
    expect(providerButton("Google")!.disabled).toBe(false);
    expect([loginField().value, passwordField().value]).toEqual(["anna2", "bad"]);
  });

  it.each([
    [json(429, { detail: "x" }), "Слишком много попыток. Подождите немного и попробуйте снова."],
    [json(403, { detail: "Аккаунт заблокирован" }), "Аккаунт заблокирован"],
    [json(500, "oops"), "HTTP 500"],
    ["network" as const, "Нет связи с сервером Tovrin Vyre"],
  ])("a failure shows its text (%#)", async (reply, text) => {
    fakeServer({ "/api/v1/auth/tovrin": [reply] });
    render(<LoginScreen />);
    fill("anna", "pw");
    submit();
    await waitFor(() => expect(errorLine()).toBe(text));
  });

  it("the notice stays until the next submit, which also clears the old error", async () => {
    useAuthStore.setState({ notice: "Сессия завершена" });
    const second = held();
    fakeServer({ "/api/v1/auth/tovrin": [json(401, { detail: WRONG }), second.reply] });
    render(<LoginScreen />);
    expect(screen.getByTestId("login-notice").textContent).toBe("Сессия завершена");
    fill("anna", "bad");
    submit();
    await waitFor(() => expect(errorLine()).toBe(WRONG));
    expect(useAuthStore.getState().notice).toBeNull();
    expect(screen.queryByTestId("login-notice")).toBeNull();
    submit();
    await waitFor(() => expect(errorLine()).toBeNull());
    await second.release(json(401, { detail: WRONG }));
  });
});

describe("browser sign-in", () => {
  it("waits in the box, then exchanges the token and signs in", async () => {
    const host = desktopHost();
    const seen = fakeServer({
      "/api/v1/auth/tovrin": [json(200, ANSWER)],
      "/api/v1/users/me": [json(200, ME)],
    });
    useAuthStore.setState({ notice: "Сессия завершена" });
    render(<Root />);
    fireEvent.click(providerButton("Яндекс")!);
    await waitFor(() =>
      expect(host.lastCall("tovrin_browser_login").args).toEqual({ provider: "yandex" }),
    );
    expect(screen.getByText("Завершите вход в открывшемся браузере…")).toBeTruthy();
    expect(screen.getByText("Ожидание до 3 минут")).toBeTruthy();
    expect(providerButton("Google")).toBeNull();
    expect(submitButton().disabled).toBe(true);
    expect(screen.queryByTestId("login-notice")).toBeNull();
    // Enter in a field while the browser sign-in waits sends nothing.
    fill("anna", "pw");
    submit();
    expect(seen).toEqual([]);

    await host.answerLogin(1, "site-token");
    await screen.findByText("main layout");
    expect(seen[0]!.body).toEqual({ token: "site-token", app: "vyre-desktop" });
    expect(useAuthStore.getState().tovrinToken).toBe("family-1");
  });

  it("Отмена sends the cancel; the host's cancelled brings the buttons back without an error", async () => {
    const host = desktopHost();
    render(<LoginScreen />);
    fireEvent.click(providerButton("Google")!);
    fireEvent.click(screen.getByRole("button", { name: "Отмена" }));
    await waitFor(() => expect(host.lastCall().cmd).toBe("tovrin_browser_login_cancel"));
    // The box stays until the waiting sign-in itself ends.
    expect(screen.getByTestId("login-waiting")).toBeTruthy();
    await host.answerLogin(2, "cancelled");
    expect(providerButton("Google")).toBeTruthy();
    expect(screen.queryByTestId("login-waiting")).toBeNull();
    expect(errorLine()).toBeNull();
    expect(submitButton().disabled).toBe(false);
  });

  it.each<[string, string | ((s: Seen) => Response), string]>([
    ["a timeout", "timeout", TIMEOUT],
    [
      "a browser that cannot open",
      "open_failed: no URL opener found",
      "Не удалось открыть браузер.",
    ],
    ["an unknown code", "Address in use", "Не удалось войти через браузер: Address in use"],
    ["a token the service rejects", () => json(401, { detail: "Токен недействителен" }), REJECTED],
    [
      "an exchange that fails with 503",
      () => json(503, {}),
      "Сервис аккаунтов Tovrin недоступен. Попробуйте позже.",
    ],
  ])("%s shows its text and brings the buttons back", async (_, outcome, text) => {
    const host = desktopHost();
    fakeServer({
      "/api/v1/auth/tovrin": [typeof outcome === "function" ? outcome : json(500, {})],
    });
    render(<LoginScreen />);
    fireEvent.click(providerButton("GitHub")!);
    if (typeof outcome === "string") await host.answerLogin(2, outcome);
    else await host.answerLogin(1, "site-token");
    await waitFor(() => expect(errorLine()).toBe(text));
    expect(providerButton("GitHub")).toBeTruthy();
    expect(submitButton().disabled).toBe(false);
  });
});

describe("a sign-in result in the page address", () => {
  it("a token is exchanged while the form is busy, and the hash is gone", async () => {
    const exchange = held();
    const seen = fakeServer({
      "/api/v1/auth/tovrin": [exchange.reply],
      "/api/v1/users/me": [json(200, ME)],
    });
    window.history.replaceState(null, "", "/?a=1#tovrin_login=hash-token");
    render(<Root />);
    await waitFor(() => expect(submitButton().textContent).toBe("…"));
    expect(window.location.hash).toBe("");
    expect(window.location.search).toBe("?a=1");
    expect(seen[0]!.body).toEqual({ token: "hash-token", app: "vyre-desktop" });
    await exchange.release(json(200, ANSWER));
    await screen.findByText("main layout");
  });

  it.each([
    [json(401, { detail: "x" }), REJECTED],
    ["network" as const, "Нет связи с сервером Tovrin Vyre"],
  ])("a failed exchange shows its text (%#)", async (reply, text) => {
    fakeServer({ "/api/v1/auth/tovrin": [reply] });
    window.history.replaceState(null, "", "/#tovrin_login=hash-token");
    render(<LoginScreen />);
    await waitFor(() => expect(errorLine()).toBe(text));
    expect(submitButton()).toMatchObject({ textContent: "Войти", disabled: false });
  });

  it.each([
    ["timeout", TIMEOUT],
    ["cancelled", null],
  ])("the error %j is shown by its text", (code, text) => {
    const seen = fakeServer({});
    window.history.replaceState(null, "", `/#tovrin_login_error=${code}`);
    render(<LoginScreen />);
    expect(errorLine()).toBe(text);
    expect(seen).toEqual([]);
    expect(window.location.hash).toBe("");
  });
});
