// The match-analysis card, and its panel with the game tabs and close button only.
import { useState } from "react";
import { X } from "lucide-react";

export function GameScoutCard({ open, onOpen }: { open: boolean; onOpen: () => void }) {
  return (
    <button
      type="button"
      className={`tv-agent-card tv-scout-card${open ? " tv-agent-card-on" : ""}`}
      aria-pressed={open}
      onClick={onOpen}
      data-testid="game-scout-card"
    >
      <span className="tv-pill tv-tone-emerald">● Новое</span>
      <span className="tv-agent-card-title">Dize Davuv</span>
      <span className="tv-agent-card-text">
        Разбор твоих матчей через ИИ: ошибки, позиционирование и что улучшить. CS2, Dota 2,
        Valorant.
      </span>
      <span className="tv-scout-tags">
        <span className="tv-tag">CS2</span>
        <span className="tv-tag">Dota 2</span>
        <span className="tv-tag tv-tag-dim">Valorant · скоро</span>
      </span>
    </button>
  );
}

const GAMES = ["Dota 2", "CS2"] as const;

export function GameScoutPanel({ onClose }: { onClose: () => void }) {
  const [game, setGame] = useState<(typeof GAMES)[number]>("Dota 2");
  return (
    <section className="tv-panel tv-scout-panel" data-testid="game-scout-panel">
      <header className="tv-panel-head">
        <span className="tv-panel-title">Dize Davuv</span>
        <div className="tv-tabs" role="tablist">
          {GAMES.map((g) => (
            <button
              key={g}
              type="button"
              role="tab"
              aria-selected={g === game}
              className={`tv-tab${g === game ? " tv-tab-on" : ""}`}
              onClick={() => setGame(g)}
            >
              {g}
            </button>
          ))}
        </div>
        <button type="button" className="tv-icon-btn" title="Закрыть" onClick={onClose}>
          <X size={16} aria-hidden />
        </button>
      </header>
    </section>
  );
}
