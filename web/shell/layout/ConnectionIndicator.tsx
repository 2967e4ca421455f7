// The status line at the foot of the desktop layout: the gateway link, the guild, and the
// voice delay and round trip to the others.
import { useChatStore } from "@engine/chatStore";
import { useMeshStore } from "@engine/meshStore";
import { useVoiceStore } from "@voice/voiceStore";
import { connectionFigures, latencyClass, statusDot, statusText } from "./connection";

const ms = (v: number | null) => (v === null ? "—" : `${Math.round(v)} ms`);

export function ConnectionIndicator() {
  const status = useChatStore((s) => s.gatewayStatus);
  const latency = useChatStore((s) => s.latencyMs);
  const guildName = useChatStore(
    (s) => s.guilds.find((g) => g.id === s.selectedGuildId)?.name ?? null,
  );
  const mesh = useMeshStore((s) => s.peers);
  const stats = useVoiceStore((s) => s.stats);
  const f = connectionFigures(mesh, stats, latency);

  return (
    <footer className="tv-conn" data-testid="connection-indicator">
      <div className="tv-conn-status">
        <span className={`tv-conn-dot tv-conn-${statusDot(status)}`} aria-hidden="true" />
        <span data-testid="connection-status">{statusText(status)}</span>
        {guildName && <span className="tv-conn-guild">{`· ${guildName}`}</span>}
      </div>
      <div className="tv-conn-figures">
        {f.voiceDelay !== null && (
          <span
            className={latencyClass(f.voiceDelay, 80)}
            title={`Голос: ≈ задержка «рот → ухо» (сеть ${f.voiceRtt ?? "?"} мс туда-обратно + буфер + кодек), медиана по участникам`}
          >
            {`голос ≈${Math.round(f.voiceDelay)} ms`}
          </span>
        )}
        {f.direct ? (
          <span
            className={latencyClass(f.p2p, 60)}
            title="P2P: время туда-обратно до участника по прямому соединению"
            data-testid="connection-figure"
          >
            {`P2P · ${ms(f.p2p)}`}
          </span>
        ) : (
          <span
            className={latencyClass(f.server, 100)}
            title="Сервер: время туда-обратно при связи через сервер (TURN / SFU / сигналинг)"
            data-testid="connection-figure"
          >
            {`Сервер · ${ms(f.server)}`}
          </span>
        )}
      </div>
    </footer>
  );
}
