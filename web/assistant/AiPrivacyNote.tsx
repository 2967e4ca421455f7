// What leaves the device in each mode, said where the user asks.
import type { AiMode } from "./mode";

export function AiPrivacyNote({ mode, className }: { mode: AiMode; className?: string }) {
  return (
    <p className={`tv-ai-privacy${className ? ` ${className}` : ""}`}>
      {mode === "server"
        ? "Режим «Tovrin AI»: вопросы и история диалога отправляются через сервер Tovrin Vyre во внешний ИИ-сервис. Не пишите пароли и личные данные. Локальная модель оставляет всё на устройстве."
        : "Локальная модель: вопросы и ответы остаются на этом устройстве и никуда не отправляются."}
    </p>
  );
}
