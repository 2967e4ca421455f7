// The assistant's section of the settings: the mode choice, today's use of the server
// assistant, and the local model's folder, background start and check.
import { useEffect, useState } from "react";
import { useSettingsStore } from "@shell/settings/settings";
import { AiPrivacyNote } from "./AiPrivacyNote";
import { useAiStatusStore } from "./aiStatusStore";
import { useLocalLlmStatusStore } from "./localLlmStatusStore";
import { useEffectiveAiMode, type AiMode } from "./mode";
import { aiResetTimeText, loadAiStatus, localLlmStatus } from "./status";

const MODES: { id: AiMode; label: string }[] = [
  { id: "server", label: "Tovrin AI (сервер)" },
  { id: "local", label: "Локальная модель на ПК" },
];

export function AiSettingsSection() {
  const mode = useEffectiveAiMode();
  const agentPath = useSettingsStore((s) => s.tovrinAgentPath);
  const autostart = useSettingsStore((s) => s.tovrinAutostart !== false);
  const setPartial = useSettingsStore((s) => s.setPartial);
  const aiStatus = useAiStatusStore((s) => s.status);
  const local = useLocalLlmStatusStore((s) => s.status);
  const [checking, setChecking] = useState(false);

  useEffect(() => {
    if (mode === "server") void loadAiStatus();
  }, [mode]);

  const check = () => {
    setChecking(true);
    void localLlmStatus(false).finally(() => setChecking(false));
  };

  return (
    <section className="tv-ai-settings" data-testid="ai-settings">
      <h3 className="tv-ai-settings-title">ИИ-ассистент Tovrin</h3>
      <div className="tv-ai-modes" role="radiogroup">
        {MODES.map((m) => (
          <label key={m.id} className={`tv-ai-mode${mode === m.id ? " tv-ai-mode-on" : ""}`}>
            <input
              type="radio"
              name="tv-ai-mode"
              checked={mode === m.id}
              onChange={() => setPartial({ aiMode: m.id })}
            />
            <span>{m.label}</span>
          </label>
        ))}
      </div>
      {mode === "server" ? (
        <p className="tv-ai-usage">
          <span>Сегодня: </span>
          {aiStatus ? `${aiStatus.used} / ${aiStatus.limit}` : "—"}
          <span> · обновится в </span>
          {aiResetTimeText(aiStatus?.resets_at)}
        </p>
      ) : (
        <div className="tv-ai-local">
          <label className="tv-ai-field">
            <span>Папка Tovrin (ostrel)</span>
            <input
              type="text"
              value={agentPath}
              spellCheck={false}
              onChange={(e) => setPartial({ tovrinAgentPath: e.target.value })}
            />
          </label>
          <label className="tv-ai-check">
            <input
              type="checkbox"
              checked={autostart}
              onChange={(e) => setPartial({ tovrinAutostart: e.target.checked })}
            />
            <span>Запускать модель в фоне при старте</span>
          </label>
          <div className="tv-ai-row">
            <button type="button" className="tv-btn" disabled={checking} onClick={check}>
              Проверить
            </button>
            {local && <span className="tv-ai-local-state">{local.message}</span>}
          </div>
        </div>
      )}
      <AiPrivacyNote mode={mode} />
    </section>
  );
}
