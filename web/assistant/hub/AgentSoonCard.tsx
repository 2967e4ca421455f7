// An agent that is coming: shown dimmed, does nothing.
import type { ReactNode } from "react";

export function AgentSoonCard({
  icon,
  name,
  text,
}: {
  icon: ReactNode;
  name: string;
  text: string;
}) {
  return (
    <div className="tv-agent-card tv-agent-soon" aria-disabled>
      <span className="tv-agent-card-icon">{icon}</span>
      <span className="tv-pill tv-tone-muted">скоро</span>
      <span className="tv-agent-card-title">{name}</span>
      <span className="tv-agent-card-text">{text}</span>
    </div>
  );
}
