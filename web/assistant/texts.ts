// The assistant's fixed texts and the chat command that asks it.

/** "!tovrin" at the very start, ending at a word boundary, with the blanks after it. */
export const ASK_COMMAND_RE = /^!tovrin\b\s*/i;

export type AiErrorCode =
  | "daily_limit"
  | "rate_limited"
  | "ai_unavailable"
  | "upstream_error"
  | "upstream_busy"
  | "upstream_timeout"
  | "network"
  | "not_supported";

export const AI_ERROR_TEXTS: Readonly<Record<AiErrorCode, string>> = {
  daily_limit: "⏳ Tovrin AI: лимит на сегодня исчерпан, обновится в 00:00 (МСК).",
  rate_limited: "⏳ Tovrin AI: слишком много вопросов подряд — подождите минуту.",
  ai_unavailable: "⚠️ Tovrin AI временно недоступен, попробуйте позже.",
  upstream_error: "⚠️ Tovrin AI: ИИ-сервис не ответил, попробуйте ещё раз.",
  upstream_busy: "⚠️ Tovrin AI: ИИ-сервис сейчас перегружен, попробуйте через минуту.",
  upstream_timeout: "⚠️ Tovrin AI: ИИ-сервис отвечает слишком долго, попробуйте ещё раз.",
  network: "⚠️ Tovrin AI: нет связи с сервером Tovrin Vyre. Проверьте интернет.",
  not_supported: "⚠️ Tovrin AI пока не включён на этом сервере.",
};

export function isAiErrorCode(value: unknown): value is AiErrorCode {
  return typeof value === "string" && Object.hasOwn(AI_ERROR_TEXTS, value);
}

export const EMPTY_QUESTION_TEXT =
  "Напишите вопрос после !tovrin — например «!tovrin кого взять в пати на мид?»";
export const EMPTY_ANSWER_TEXT = "(пустой ответ)";
export const ASSISTANT_OFF_TEXT = "🛠 Tovrin выключен на этом устройстве (Настройки → Tovrin).";
export const OUTSIDE_SHELL_STATUS_TEXT = "Tovrin доступен в приложении Tovrin Vyre для ПК";
export const OUTSIDE_SHELL_SYSTEM_TEXT =
  "Ты — Tovrin, помощник в чате Tovrin Vyre. Отвечай кратко.";
export const QUESTION_LABEL = "Вопрос: ";

export const THINKING_TEXT = "⏳ Tovrin думает…";
export const STARTING_TEXT =
  "⏳ Tovrin запускается… (загружаю модель, первый ответ может занять минуту)";
export const FALLBACK_HINT = " Пробую запасной вариант (LM Studio)…";

export const UNAVAILABLE_PREFIX = "Tovrin недоступен:";
export const UNAVAILABLE_DEFAULT_REASON = "модель не отвечает";
export const UNAVAILABLE_HINT =
  "🔌 Tovrin работает на ПК в приложении Tovrin Vyre (папка Tovrin — Настройки → Tovrin) или через LM Studio. Попробуйте ещё раз, когда он запустится.";

export const STATUS_ERROR_PREFIX = "Tovrin: ";
export const RESET_TIME_MSK = "00:00 МСК";
