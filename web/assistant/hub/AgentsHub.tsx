// The agents hub: the assistant as an agent, with its state, engine, today's use or answer
// times, a conversation panel, its settings and permissions, and this device's statistics.
import { useEffect, useState } from "react";
import { AudioLines, Bot, Cpu, ShieldCheck } from "lucide-react";
import { isDesktopShell } from "@shell/platform/platform";
import "../assistant.css";
import { AiSettingsSection } from "../AiSettingsSection";
import { useAiStatusStore } from "../aiStatusStore";
import { useLocalLlmStatusStore, type LlmStatus } from "../localLlmStatusStore";
import { useEffectiveAiMode, type AiMode } from "../mode";
import { GameScoutCard, GameScoutPanel } from "@economy/GameScout";
import { loadAiStatus, localLlmStatus } from "../status";
import { useAgentStats } from "./agentStats";
import { AgentSoonCard } from "./AgentSoonCard";
import { AgentTelemetry } from "./AgentTelemetry";
import { AiQuotaPanel } from "./AiQuotaPanel";
import {
  avgMs,
  fmtDuration,
  LOCAL_STATE_BADGES,
  modelDisplayName,
  serverStateBadge,
  type Badge,
} from "./helpers";
import { HubAskPanel } from "./HubAskPanel";
import { startPolling } from "./statusPoll";

export const STARTING_POLL_MS = 2000;

/** The engine line of the side column: the model's name and the kind of engine. */
export function engineLabel(
  mode: AiMode,
  model: string | null | undefined,
  local: LlmStatus | null,
): { name: string; kind: string } {
  if (mode === "server") return { name: modelDisplayName(model), kind: "сервер" };
  let kind: string;
  if (local?.state === "ready") kind = local.mode === "agent" ? "конвейер Tovrin" : "только модель";
  else kind = isDesktopShell() ? "локальный Tovrin" : "LM Studio (веб)";
  return { name: local?.model || "Tovrin", kind };
}

/** Hub status calls: once on display, the quota per mode, and a starting model polled. */
function useHubStatus(mode: AiMode, localState: string | undefined): void {
  useEffect(() => {
    void localLlmStatus(false);
  }, []);
  useEffect(() => {
    if (mode === "server") void loadAiStatus();
  }, [mode]);
  useEffect(() => {
    if (mode !== "local" || localState !== "starting") return;
    return startPolling({
      intervalMs: STARTING_POLL_MS,
      poll: () => localLlmStatus(false),
      again: (s) => s.state === "starting",
    });
  }, [mode, localState]);
}

function Pill({ badge }: { badge: Badge }) {
  return (
    <span className={`tv-pill tv-tone-${badge.tone}`} data-testid="agent-state">
      {"● "}
      {badge.label}
    </span>
  );
}

function AssistantCard({ mode }: { mode: AiMode }) {
  const aiStatus = useAiStatusStore((s) => s.status);
  const local = useLocalLlmStatusStore((s) => s.status);
  const stats = useAgentStats();
  const badge: Badge =
    mode === "server"
      ? serverStateBadge(aiStatus)
      : local
        ? LOCAL_STATE_BADGES[local.state]
        : { label: "проверяю…", tone: "muted" };
  return (
    <div className="tv-agent-card tv-agent-card-main" data-testid="assistant-card">
      <Pill badge={badge} />
      <span className="tv-agent-card-title">
        {mode === "server" ? "Tovrin AI" : "Tovrin (локальный)"}
      </span>
      <span className="tv-agent-card-text">
        {mode === "server"
          ? "Дружелюбный ассистент: игры, настройки, серверы и чат. Отвечает на вашем языке."
          : "Ответы, память фактов и скрытый веб-поиск агента ostrel. Запускается сам при первом вопросе."}
      </span>
      <span className="tv-agent-figures">
        <span className="tv-figure">
          <span className="tv-muted">Команда</span>
          <code>!tovrin</code>
        </span>
        {mode === "server" ? (
          <span className="tv-figure">
            <span className="tv-muted">Сегодня</span>
            <span>{aiStatus ? `${aiStatus.used}/${aiStatus.limit}` : "—"}</span>
          </span>
        ) : (
          <span className="tv-figure">
            <span className="tv-muted">Отклик</span>
            <span>{fmtDuration(avgMs(stats))}</span>
          </span>
        )}
      </span>
    </div>
  );
}

function SideColumn({ mode }: { mode: AiMode }) {
  const aiStatus = useAiStatusStore((s) => s.status);
  const local = useLocalLlmStatusStore((s) => s.status);
  const stats = useAgentStats();
  const engine = engineLabel(mode, aiStatus?.model, local);
  return (
    <aside className="tv-hub-side">
      <div className="tv-panel tv-engine">
        <span className="tv-muted">
          <Cpu size={14} aria-hidden /> Ядро вычислений
        </span>
        <span className="tv-engine-name" data-testid="hub-engine">
          {engine.name}
          {" · "}
          <span>{engine.kind}</span>
        </span>
        {mode === "server" ? (
          <AiQuotaPanel status={aiStatus} />
        ) : (
          <p className="tv-muted">
            {fmtDuration(avgMs(stats))}
            <span> среднее</span> {"· "}
            {stats.asks}
            <span> ответов</span>
          </p>
        )}
      </div>
      <button type="button" className="tv-btn tv-new-agent" disabled title="Свои агенты — скоро">
        <span>+ Новый агент </span>
        <small>скоро</small>
      </button>
    </aside>
  );
}

export function AgentsHub() {
  const mode = useEffectiveAiMode();
  const localState = useLocalLlmStatusStore((s) => s.status?.state);
  const [scoutOpen, setScoutOpen] = useState(false);
  useHubStatus(mode, localState);

  return (
    <div className="tv-hub" data-testid="agents-hub" data-mode={mode}>
      <header className="tv-hub-header">
        <div className="tv-hub-badges">
          <span className="tv-hub-badge">
            {mode === "server" ? "TOVRIN AI • СЕРВЕРНЫЙ АССИСТЕНТ" : "TOVRIN AI • ЛОКАЛЬНЫЕ АГЕНТЫ"}
          </span>
          <span className="tv-muted">
            {mode === "server"
              ? "работает на телефоне, в браузере и на ПК"
              : "модель работает на вашем ПК"}
          </span>
        </div>
        <h1 className="tv-hub-title">Центр ИИ-агентов</h1>
        {mode === "server" ? (
          <p className="tv-hub-desc">
            <span>Tovrin помогает с играми, серверами и чатом. Отвечает здесь и на </span>
            <code>!tovrin …</code>
            <span> в любом чате — ответ видите только вы.</span>
          </p>
        ) : (
          <p className="tv-hub-desc">
            <span>Агенты Tovrin Vyre. Первый — ваш локальный Tovrin: отвечает на </span>
            <code>!tovrin …</code>{" "}
            <span>в любом чате и здесь, вопросы и ответы не уходят на сервер.</span>
          </p>
        )}
      </header>

      <div className="tv-hub-top">
        <div className="tv-hub-cards">
          <AssistantCard mode={mode} />
          <GameScoutCard open={scoutOpen} onOpen={() => setScoutOpen((o) => !o)} />
          <AgentSoonCard
            icon={<AudioLines size={18} aria-hidden />}
            name="Voice Summarizer"
            text="Краткий пересказ голосовых встреч и стримов."
          />
          <AgentSoonCard
            icon={<ShieldCheck size={18} aria-hidden />}
            name="Auto-Moderator"
            text="Фильтрация спама и рейдов в сообществах."
          />
        </div>
        <SideColumn mode={mode} />
      </div>
      {scoutOpen && <GameScoutPanel onClose={() => setScoutOpen(false)} />}

      <div className="tv-hub-bottom">
        <HubAskPanel mode={mode} />
        <section className="tv-panel tv-hub-settings">
          <header className="tv-panel-head">
            <Bot size={16} aria-hidden />
            <span className="tv-panel-title">Параметры Tovrin</span>
          </header>
          <AiSettingsSection />
          <span className="tv-muted tv-hub-rights-label">Права доступа</span>
          <ul className="tv-hub-rights">
            <li>Отвечает только на ваши команды !tovrin — чужие сообщения не читает</li>
            <li>Ответ видите только вы (не отправляется участникам)</li>
            <li>
              {mode === "server"
                ? "Вопрос и последние сообщения канала уходят во внешний ИИ-сервис через сервер Tovrin Vyre и не сохраняются на нём"
                : "Запросы идут на модель на этом ПК, не на сервер Tovrin Vyre"}
            </li>
          </ul>
        </section>
      </div>

      <AgentTelemetry />
    </div>
  );
}
