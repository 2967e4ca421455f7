// The update card: fixed at the top right of the main layout while a release waits.
import { useEffect, type ReactNode } from "react";
import { startDesktopIntegration } from "@settings/desktopIntegration";
import { installUpdate, isMainWindow, startUpdateChecks, useUpdateStore } from "./update";
import { splitReleaseNotes, updateStatusText } from "./updateNotes";
import "./update.css";

export interface UpdateBannerProps {
  version: string;
  notes: string;
  status?: ReactNode;
  busy: boolean;
  onUpdate: () => void;
  onLater?: () => void;
  className?: string;
  updateLabel?: string;
}

export function UpdateBanner({
  version,
  notes,
  status,
  busy,
  onUpdate,
  onLater,
  className = "",
  updateLabel = "Обновить",
}: UpdateBannerProps) {
  const lines = splitReleaseNotes(notes);
  return (
    <section
      className={`tv-update-card ${className}`.trim()}
      data-testid="update-banner"
      aria-live="polite"
    >
      <div className="tv-update-title">
        <span className="tv-update-dot" aria-hidden="true" />
        <strong>{`Доступна новая версия ${version}`}</strong>
      </div>
      {lines.length > 0 && (
        <div className="tv-update-notes">
          <div className="tv-update-notes-heading">Что нового</div>
          <ul data-i18n-skip="">
            {lines.map((line, i) => (
              <li key={i}>
                <span aria-hidden="true">•</span> {line}
              </li>
            ))}
          </ul>
        </div>
      )}
      {status && (
        <div className="tv-update-status" data-testid="update-status">
          {status}
        </div>
      )}
      <div className="tv-update-buttons">
        <button
          type="button"
          className="tv-btn tv-btn-accent"
          disabled={busy}
          onClick={onUpdate}
          data-testid="update-now"
        >
          {updateLabel}
        </button>
        {!busy && onLater && (
          <button type="button" className="tv-btn" onClick={onLater} data-testid="update-later">
            Позже
          </button>
        )}
      </div>
    </section>
  );
}

export function UpdatePrompt() {
  const available = useUpdateStore((s) => s.available);
  const dismissed = useUpdateStore((s) => s.dismissed);
  const phase = useUpdateStore((s) => s.phase);
  const progress = useUpdateStore((s) => s.progress);
  const error = useUpdateStore((s) => s.error);
  const dismiss = useUpdateStore((s) => s.dismiss);

  useEffect(() => {
    startUpdateChecks();
    let live = true;
    void isMainWindow().then((main) => {
      if (live && main) startDesktopIntegration();
    });
    return () => {
      live = false;
    };
  }, []);

  if (!available || dismissed) return null;
  return (
    <UpdateBanner
      className="tv-update-fixed"
      version={available.version}
      notes={available.notes}
      busy={phase === "downloading" || phase === "installing"}
      onUpdate={() => void installUpdate()}
      onLater={dismiss}
      status={updateStatusText(phase, progress, error)}
    />
  );
}
