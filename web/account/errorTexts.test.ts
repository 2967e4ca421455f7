import { describe, expect, it } from "vitest";
import { ApiError } from "@shell/session/api";
import { REJECTED_TOKEN_TEXT } from "./constants";
import {
  browserLoginErrorText,
  browserSignInFailureText,
  hashSignInFailureText,
  loginErrorText,
} from "./errorTexts";
import { BrowserLoginError } from "./browserLogin";

const api = (status: number, detail?: string) =>
  new ApiError(status, detail ? { detail } : null, detail);
const network = new TypeError("Failed to fetch");

describe("loginErrorText", () => {
  it.each<[string, unknown, string]>([
    ["401", api(401, "Неверный логин или пароль!"), "Неверный логин или пароль"],
    ["401 without a detail", api(401), "Неверный логин или пароль"],
    ["403 with a detail", api(403, "Аккаунт заблокирован"), "Аккаунт заблокирован"],
    ["403 without a detail", api(403), "HTTP 403"],
    ["403 on a plain object with a message", { status: 403, message: "Запрещено" }, "Запрещено"],
    ["403 on a plain object without a message", { status: 403 }, "Ошибка входа"],
    ["429", api(429, "slow down"), "Слишком много попыток. Подождите немного и попробуйте снова."],
    ["423", api(423), "Слишком много попыток. Подождите немного и попробуйте снова."],
    ["503", api(503, "maintenance"), "Сервис аккаунтов Tovrin недоступен. Попробуйте позже."],
    ["a network failure", network, "Нет связи с сервером Tovrin Vyre"],
    ["an error without a status", new Error("boom"), "Нет связи с сервером Tovrin Vyre"],
    ["a string", "boom", "Нет связи с сервером Tovrin Vyre"],
    ["a non-numeric status", { status: "500" }, "Нет связи с сервером Tovrin Vyre"],
    ["500 without a detail", api(500), "HTTP 500"],
    [
      "422 with a detail",
      api(422, "Укажите e-mail или ник и пароль"),
      "Укажите e-mail или ник и пароль",
    ],
    ["another status on a value that is not an error", { status: 500 }, "Ошибка входа"],
    [
      "an error with a status and an empty message",
      Object.assign(new Error(""), { status: 500 }),
      "Ошибка входа",
    ],
  ])("%s", (_, failure, text) => {
    expect(loginErrorText(failure)).toBe(text);
  });
});

describe("browserLoginErrorText", () => {
  it.each<[string, string | null]>([
    ["cancelled", null],
    ["timeout", "Время ожидания входа истекло (3 мин). Попробуйте ещё раз."],
    ["state_mismatch", "Ответ входа не прошёл проверку. Попробуйте ещё раз."],
    ["no_token", "Сайт не передал токен входа. Попробуйте ещё раз."],
    ["open_failed: no URL opener found", "Не удалось открыть браузер."],
    ["open_failed", "Не удалось открыть браузер."],
    [
      "oauth_soon",
      "Вход через Google, Яндекс и GitHub в веб-версии скоро появится. Пока войдите по почте и паролю.",
    ],
    ["Address already in use", "Не удалось войти через браузер: Address already in use"],
    ["Cancelled", "Не удалось войти через браузер: Cancelled"],
    ["", "Не удалось войти через браузер: "],
  ])("%j", (code, text) => {
    expect(browserLoginErrorText(code)).toBe(text);
  });
});

describe("failures of the browser sign-in", () => {
  it.each<[string, unknown, string | null]>([
    ["the exchange refused with 401", api(401, "Токен входа недействителен"), REJECTED_TOKEN_TEXT],
    [
      "the exchange refused with 429",
      api(429),
      "Слишком много попыток. Подождите немного и попробуйте снова.",
    ],
    ["the exchange failing with 500", api(500), "HTTP 500"],
    ["the native command cancelled", new BrowserLoginError("cancelled"), null],
    [
      "the native command timing out",
      new BrowserLoginError("timeout"),
      "Время ожидания входа истекло (3 мин). Попробуйте ещё раз.",
    ],
    [
      "a network failure of the exchange",
      network,
      "Не удалось войти через браузер: Failed to fetch",
    ],
  ])("from a provider button: %s", (_, failure, text) => {
    expect(browserSignInFailureText(failure)).toBe(text);
  });

  it.each<[string, unknown, string]>([
    ["401", api(401), REJECTED_TOKEN_TEXT],
    ["503", api(503), "Сервис аккаунтов Tovrin недоступен. Попробуйте позже."],
    ["a network failure", network, "Нет связи с сервером Tovrin Vyre"],
  ])("from the page address: %s", (_, failure, text) => {
    expect(hashSignInFailureText(failure)).toBe(text);
  });
});
