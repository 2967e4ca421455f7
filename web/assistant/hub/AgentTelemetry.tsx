// Statistics of this device's questions: count, average and fastest answer, failures, and
// the recent answer times as a sparkline.
import type { ReactNode } from "react";
import { Activity } from "lucide-react";
import { localeTag } from "@shell/translator/i18n";
import { useAgentStats } from "./agentStats";
import { avgMs, fmtDuration, sparkPoints } from "./helpers";

const SPARK_W = 160;
const SPARK_H = 40;

function hoursMinutes(at: number): string {
  return new Date(at).toLocaleTimeString(localeTag(), { hour: "2-digit", minute: "2-digit" });
}

interface TileProps {
  label: string;
  value: string | number;
  note: ReactNode;
  children?: ReactNode;
}

function Tile({ label, value, note, children }: TileProps) {
  return (
    <div className="tv-tile">
      <span className="tv-tile-label">{label}</span>
      <span className="tv-tile-value">{value}</span>
      {children}
      <span className="tv-tile-note">{note}</span>
    </div>
  );
}

export function AgentTelemetry() {
  const stats = useAgentStats();
  const { asks, errors, recent, lastAt } = stats;
  const fastest = recent.length > 0 ? Math.min(...recent) : undefined;
  const latest = recent.length > 0 ? recent[recent.length - 1] : undefined;
  return (
    <section className="tv-panel tv-telemetry" data-testid="agent-telemetry">
      <header className="tv-panel-head">
        <Activity size={16} aria-hidden />
        <span className="tv-panel-title">Телеметрия Tovrin на этом устройстве</span>
        <button type="button" className="tv-link-btn" onClick={() => stats.reset()}>
          сбросить
        </button>
      </header>
      <div className="tv-tiles">
        <Tile
          label="Ответов"
          value={asks}
          note={
            lastAt !== null ? (
              <>
                <span>последний: </span>
                {hoursMinutes(lastAt)}
              </>
            ) : (
              "ещё не было"
            )
          }
        />
        <Tile
          label="Средний отклик"
          value={fmtDuration(avgMs(stats))}
          note={
            <>
              <span>быстрейший: </span>
              {fmtDuration(fastest)}
            </>
          }
        />
        <Tile label="Ошибок" value={errors} note="Tovrin недоступен / таймаут" />
        <Tile
          label="Время ответа"
          value={fmtDuration(latest)}
          note={
            <>
              <span>последние </span>
              {recent.length}
            </>
          }
        >
          <svg
            className="tv-spark"
            viewBox={`0 0 ${SPARK_W} ${SPARK_H}`}
            preserveAspectRatio="none"
            aria-hidden
          >
            <polyline
              points={sparkPoints(recent, SPARK_W, SPARK_H)}
              fill="none"
              stroke="#22d3ee"
              strokeWidth={2}
              vectorEffect="non-scaling-stroke"
            />
          </svg>
        </Tile>
      </div>
      <p className="tv-footnote">
        Считается только на этом устройстве по вашим вопросам здесь и в «AI Match Advisor».
      </p>
    </section>
  );
}
