// The release-notes dialog: opens by itself once the page's version is newer than the one
// the user last saw, and on request (settings pages) with the whole history.
import { useEffect, useState } from "react";
import {
  changelogEntry,
  changelogSlice,
  getSeenChangelogVersion,
  isChangelogUnseen,
  olderChangelogEntries,
  setSeenChangelogVersion,
  type ChangelogEntry,
} from "@settings/changelog";
import { APP_VERSION } from "./appVersion";
import { useEscapeLayer } from "../dialogs/escape";
import "./update.css";

export interface ReleaseNotesEntryProps {
  entry: ChangelogEntry;
  highlight?: boolean;
  compact?: boolean;
}

export function ReleaseNotesEntry({
  entry,
  highlight = false,
  compact = false,
}: ReleaseNotesEntryProps) {
  const classes = ["tv-notes-entry"];
  if (highlight) classes.push("tv-notes-entry-highlight");
  if (!highlight && !compact) classes.push("tv-notes-entry-dim");
  return (
    <article className={classes.join(" ")} data-version={entry.version}>
      {!compact && (
        <header className="tv-notes-entry-head">
          <span className="tv-notes-chip">{entry.version}</span>
          <strong>{entry.title}</strong>
        </header>
      )}
      {entry.groups.map((g) => (
        <div className="tv-notes-group" key={g.heading}>
          <div className="tv-notes-group-heading">{g.heading}</div>
          <ul>
            {g.items.map((item) => (
              <li key={item}>{item}</li>
            ))}
          </ul>
        </div>
      ))}
    </article>
  );
}

function HistoryRow({ entry }: { entry: ChangelogEntry }) {
  const [expanded, setExpanded] = useState(false);
  return (
    <div>
      <button
        type="button"
        className="tv-notes-history-row"
        aria-expanded={expanded}
        onClick={() => setExpanded((v) => !v)}
      >
        <span className="tv-notes-chip">{entry.version}</span>
        <span>{entry.title}</span>
        <span className="tv-notes-chevron" aria-hidden="true">
          ›
        </span>
      </button>
      {expanded && <ReleaseNotesEntry entry={entry} compact />}
    </div>
  );
}

export function WhatsNewDialog() {
  const [open, setOpen] = useState(() => isChangelogUnseen(APP_VERSION));
  const [more, setMore] = useState(false);
  const [history, setHistory] = useState(false);

  useEffect(() => {
    const onOpen = () => {
      setOpen(true);
      setHistory(true);
    };
    window.addEventListener("tv-open-whats-new", onOpen);
    return () => window.removeEventListener("tv-open-whats-new", onOpen);
  }, []);

  useEffect(() => {
    // The guided tour takes over from the automatic dialog, not from one the user asked for.
    const onTour = () => {
      if (history) return;
      setSeenChangelogVersion(APP_VERSION);
      setOpen(false);
      setMore(false);
    };
    window.addEventListener("tv-tour-start", onTour);
    return () => window.removeEventListener("tv-tour-start", onTour);
  }, [history]);

  // Like its backdrop, Escape closes the history the user asked for, not the automatic notes.
  useEscapeLayer(open && history, () => {
    setSeenChangelogVersion(APP_VERSION);
    setOpen(false);
    setMore(false);
    setHistory(false);
  });

  if (!open) return null;

  const close = () => {
    setSeenChangelogVersion(APP_VERSION);
    setOpen(false);
    setMore(false);
    setHistory(false);
  };
  const seen = getSeenChangelogVersion();
  const own = changelogEntry(APP_VERSION);
  const older = history ? olderChangelogEntries(APP_VERSION) : [];

  return (
    <div
      className="tv-whatsnew-backdrop"
      data-testid="whats-new-backdrop"
      onClick={() => {
        if (history) close();
      }}
    >
      <div
        className="tv-whatsnew"
        role="dialog"
        aria-modal="true"
        aria-label="Что нового"
        data-mode={history ? "history" : "new"}
        onClick={(e) => e.stopPropagation()}
      >
        <header className="tv-whatsnew-head">
          <div className="tv-whatsnew-brand">Tovrin Vyre</div>
          <h2>Что нового</h2>
          <div className="tv-whatsnew-version">
            {`Версия ${APP_VERSION}`}
            {!history && seen !== null && ` · было ${seen}`}
          </div>
        </header>
        <div className="tv-whatsnew-body">
          {history ? (
            <>
              {own ? (
                <ReleaseNotesEntry entry={own} highlight />
              ) : (
                <p>Заметок для этой версии нет.</p>
              )}
              {older.length > 0 && (
                <>
                  <h3 className="tv-notes-history-heading">История версий</h3>
                  {older.map((e) => (
                    <HistoryRow key={e.version} entry={e} />
                  ))}
                </>
              )}
            </>
          ) : (
            changelogSlice(APP_VERSION, more ? 3 : 1).map((e) => (
              <ReleaseNotesEntry key={e.version} entry={e} highlight={e.version === APP_VERSION} />
            ))
          )}
        </div>
        <footer className="tv-whatsnew-foot">
          {!history && !more && (
            <button type="button" className="tv-btn" onClick={() => setMore(true)}>
              Что ещё нового
            </button>
          )}
          <button type="button" className="tv-btn tv-btn-accent" onClick={close}>
            Понятно
          </button>
        </footer>
      </div>
    </div>
  );
}
