// Messages from bots hosted on this device, as cards at the lower right.
import { X } from "lucide-react";
import { useEffect } from "react";
import { useBotRuntime } from "@bots/botRuntime";

export const BOT_DM_SWEEP_MS = 61_000;
export const BOT_DM_MAX_AGE_MS = 60_000;

export function BotDmToasts() {
  const dms = useBotRuntime((s) => s.dms);
  const any = dms.length > 0;
  useEffect(() => {
    if (!any) return;
    const t = setInterval(() => {
      const cutoff = Date.now() - BOT_DM_MAX_AGE_MS;
      useBotRuntime.setState((s) => ({ dms: s.dms.filter((d) => d.at >= cutoff) }));
    }, BOT_DM_SWEEP_MS);
    return () => clearInterval(t);
  }, [any]);
  if (!any) return null;
  return (
    <div className="tv-bot-dms" data-testid="bot-dms">
      {dms.map((d) => (
        <div key={d.id} className="tv-bot-dm">
          <div className="tv-row">
            <span className="tv-bot-tag">BOT</span>
            <strong className="tv-grow tv-truncate">{d.name}</strong>
            <button
              type="button"
              className="tv-icon-btn"
              title="Закрыть"
              onClick={() =>
                useBotRuntime.setState((s) => ({ dms: s.dms.filter((x) => x.id !== d.id) }))
              }
            >
              <X size={14} />
            </button>
          </div>
          <p className="tv-bot-text" data-i18n-skip="">
            {d.text}
          </p>
        </div>
      ))}
    </div>
  );
}
