// Today's use of the server assistant against its daily limit.
import type { AiStatus } from "../aiStatusStore";
import { aiResetTimeText } from "../status";

export function quotaFigures(status?: AiStatus | null) {
  const used = status?.used || 0;
  const limit = status?.limit || 100;
  const fill = Math.min(100, Math.round((used / Math.max(1, limit)) * 100));
  const exhausted = !!status && status.remaining <= 0;
  return { used, limit, fill, exhausted };
}

export function AiQuotaPanel({ status }: { status?: AiStatus | null }) {
  const { used, limit, fill, exhausted } = quotaFigures(status);
  return (
    <div className="tv-quota" data-testid="ai-quota">
      <div className="tv-quota-head">
        <span className="tv-muted">Сегодня</span>
        <span className={exhausted ? "tv-text-amber" : undefined} data-testid="ai-quota-figure">
          {used}/{limit}
        </span>
      </div>
      <div className="tv-quota-bar">
        <div
          className={`tv-quota-fill ${exhausted ? "tv-bg-amber" : "tv-bg-cyan"}`}
          style={{ width: `${fill}%` }}
        />
      </div>
      <p className="tv-quota-line">
        {exhausted && <span>лимит исчерпан · </span>}
        <span>обновится в </span>
        <span>{aiResetTimeText(status?.resets_at)}</span>
      </p>
    </div>
  );
}
