// The hub's conversation with the assistant: the log, the presets and the question form.
import { useEffect, useRef, useState, type FormEvent } from "react";
import { Trash2 } from "lucide-react";
import { localeTag } from "@shell/translator/i18n";
import { useMobileLayout } from "@shell/platform/platform";
import { AiPrivacyNote } from "../AiPrivacyNote";
import { useAiStatusStore } from "../aiStatusStore";
import type { AiMode } from "../mode";
import { renderMessageText } from "@chat/renderMessageText";
import { THINKING_TEXT } from "../texts";
import { fmtDuration, HUB_PRESETS } from "./helpers";
import { askFromHub, HUB_INPUT_MAX } from "./hubAsk";
import { useHubAskLog, type HubLine } from "./hubAskLog";

function clock(at: number): string {
  return new Date(at).toLocaleTimeString(localeTag(), {
    hour: "2-digit",
    minute: "2-digit",
    second: "2-digit",
  });
}

function errorTone(text: string): string {
  return text.startsWith("⏳") || text.startsWith("🔒") ? "tv-text-amber" : "tv-text-red";
}

function LogLine({ line, narrow }: { line: HubLine; narrow: boolean }) {
  const whoClass =
    line.who === "you"
      ? "tv-text-white"
      : line.who === "tovrin"
        ? "tv-text-cyan"
        : errorTone(line.text);
  return (
    <div className="tv-hub-line" data-testid={`hub-line-${line.who}`}>
      {!narrow && <span className="tv-hub-time">[{clock(line.at)}]</span>}
      <span className={`tv-hub-who ${whoClass}`}>[{line.who === "you" ? "Вы" : "Tovrin"}]</span>
      {line.who === "tovrin" ? (
        <span className="tv-hub-text" data-i18n-skip>
          {renderMessageText(line.text, { customEmoji: false })}
          <span className="tv-muted"> ({fmtDuration(line.ms)})</span>
        </span>
      ) : (
        <span className={`tv-hub-text${line.who === "error" ? ` ${whoClass}` : ""}`} data-i18n-skip>
          {line.text}
        </span>
      )}
    </div>
  );
}

export function HubAskPanel({ mode }: { mode: AiMode }) {
  const lines = useHubAskLog((s) => s.lines);
  const clear = useHubAskLog((s) => s.clear);
  const aiStatus = useAiStatusStore((s) => s.status);
  const loaded = useAiStatusStore((s) => s.loaded);
  const narrow = useMobileLayout((s) => s.mobile);
  const [input, setInput] = useState("");
  const [running, setRunning] = useState(false);
  const [partial, setPartial] = useState("");
  const runningRef = useRef(false);
  const logRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const el = logRef.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [lines.length, running, partial]);

  const ask = (raw: string) => {
    const text = raw.trim();
    if (!text || runningRef.current) return;
    runningRef.current = true;
    setInput("");
    setRunning(true);
    void askFromHub(text, mode, setPartial).finally(() => {
      runningRef.current = false;
      setRunning(false);
    });
  };

  const submit = (e: FormEvent) => {
    e.preventDefault();
    ask(input);
  };

  return (
    <section className="tv-panel tv-hub-ask" data-testid="hub-ask">
      <header className="tv-panel-head">
        <span className="tv-dot tv-bg-cyan" aria-hidden />
        <span className="tv-panel-title">Спросить Tovrin</span>
        <span className="tv-muted tv-hub-channel">
          {mode === "server" ? (
            loaded && aiStatus ? (
              <>
                <span>сервер · осталось </span>
                {aiStatus.remaining}
              </>
            ) : (
              "сервер"
            )
          ) : (
            "канал: локально"
          )}
        </span>
        <button type="button" className="tv-icon-btn" title="Очистить" onClick={clear}>
          <Trash2 size={14} aria-hidden />
        </button>
      </header>
      <div className="tv-hub-log" ref={logRef} data-testid="hub-log">
        {lines.length === 0 && !running && (
          <p className="tv-muted">
            {mode === "server"
              ? "Задайте вопрос — ответит Tovrin AI. Можно уточнять: он помнит ход разговора."
              : "Задайте вопрос — ответит модель Tovrin на этом ПК."}
          </p>
        )}
        {lines.map((line, i) => (
          <LogLine key={`${line.at}-${i}`} line={line} narrow={narrow} />
        ))}
        {running &&
          (partial ? (
            <div className="tv-hub-line" data-testid="hub-partial">
              {!narrow && <span className="tv-hub-time">[…]</span>}
              <span className="tv-hub-who tv-text-cyan">[Tovrin]</span>
              <span className="tv-hub-text" data-i18n-skip>
                {partial}
                <span className="tv-blink">▍</span>
              </span>
            </div>
          ) : (
            <div className="tv-hub-line tv-blink" data-testid="hub-thinking">
              {THINKING_TEXT}
            </div>
          ))}
      </div>
      <div className="tv-hub-presets">
        <span className="tv-muted">Пресеты:</span>
        {HUB_PRESETS.map((p) => (
          <button
            key={p}
            type="button"
            className="tv-chip"
            disabled={running}
            onClick={() => ask(p)}
          >
            {p}
          </button>
        ))}
      </div>
      <form className="tv-hub-form" onSubmit={submit}>
        <input
          type="text"
          value={input}
          maxLength={HUB_INPUT_MAX}
          placeholder="Спросите Tovrin…"
          onChange={(e) => setInput(e.target.value)}
          data-testid="hub-input"
        />
        <button type="submit" className="tv-btn tv-btn-primary" disabled={running || !input.trim()}>
          Спросить
        </button>
      </form>
      <AiPrivacyNote mode={mode} />
    </section>
  );
}
