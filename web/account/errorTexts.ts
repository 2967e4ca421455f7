// The texts the login screen shows for failed sign-ins.
import { REJECTED_TOKEN_TEXT } from "./constants";

export const WRONG_CREDENTIALS_TEXT = "Неверный логин или пароль";
export const TOO_MANY_ATTEMPTS_TEXT =
  "Слишком много попыток. Подождите немного и попробуйте снова.";
export const ACCOUNT_SERVICE_DOWN_TEXT = "Сервис аккаунтов Tovrin недоступен. Попробуйте позже.";
export const NO_CONNECTION_TEXT = "Нет связи с сервером Tovrin Vyre";
export const GENERIC_LOGIN_ERROR_TEXT = "Ошибка входа";

/** The failure's HTTP status; network failures and the native command's errors have none. */
export function failureStatus(failure: unknown): number | undefined {
  if (typeof failure !== "object" || failure === null || !("status" in failure)) return undefined;
  const status = (failure as { status: unknown }).status;
  return typeof status === "number" ? status : undefined;
}

function ownMessage(failure: unknown): string | undefined {
  if (typeof failure !== "object" || failure === null || !("message" in failure)) return undefined;
  const message = (failure as { message: unknown }).message;
  return typeof message === "string" ? message : undefined;
}

/** The failure as text: a rejection's own string, an error's message, else its text form. */
export function failureMessage(failure: unknown): string {
  if (typeof failure === "string") return failure;
  return ownMessage(failure) ?? String(failure);
}

/** For a failed family-account sign-in (password or token exchange). */
export function loginErrorText(failure: unknown): string {
  const status = failureStatus(failure);
  if (status === 401) return WRONG_CREDENTIALS_TEXT;
  if (status === 403) {
    const message = ownMessage(failure);
    if (message) return message;
  }
  if (status === 429 || status === 423) return TOO_MANY_ATTEMPTS_TEXT;
  if (status === 503) return ACCOUNT_SERVICE_DOWN_TEXT;
  if (status === undefined) return NO_CONNECTION_TEXT;
  // An error always has a message here (the server's detail or "HTTP <status>"); an empty one
  // would leave the error line blank.
  if (failure instanceof Error && failure.message) return failure.message;
  return GENERIC_LOGIN_ERROR_TEXT;
}

/** For an error code of the browser sign-in; null means nothing is shown. */
export function browserLoginErrorText(code: string): string | null {
  switch (code) {
    case "cancelled":
      return null;
    case "timeout":
      return "Время ожидания входа истекло (3 мин). Попробуйте ещё раз.";
    case "state_mismatch":
      return "Ответ входа не прошёл проверку. Попробуйте ещё раз.";
    case "no_token":
      return "Сайт не передал токен входа. Попробуйте ещё раз.";
    case "oauth_soon":
      return "Вход через Google, Яндекс и GitHub в веб-версии скоро появится. Пока войдите по почте и паролю.";
  }
  if (code.startsWith("open_failed")) return "Не удалось открыть браузер.";
  return `Не удалось войти через браузер: ${code}`;
}

/**
 * For a failed browser sign-in started from a provider button: the native command and a
 * network failure of the exchange carry no status and are told apart by their message.
 */
export function browserSignInFailureText(failure: unknown): string | null {
  const status = failureStatus(failure);
  if (status === 401) return REJECTED_TOKEN_TEXT;
  if (status !== undefined) return loginErrorText(failure);
  return browserLoginErrorText(failureMessage(failure));
}

/** For a failed exchange of a token that came back in the page address. */
export function hashSignInFailureText(failure: unknown): string {
  return failureStatus(failure) === 401 ? REJECTED_TOKEN_TEXT : loginErrorText(failure);
}
