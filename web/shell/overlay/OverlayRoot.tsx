// The overlay window's whole page: the voice room and its members over a transparent
// background, placed by the chosen corner.
import { useEffect, useState } from "react";
import { gradientFromString, initialsOf } from "./gradient";
import {
  emitOverlayEvent,
  listenOverlayEvent,
  OVERLAY_HELLO_EVENT,
  OVERLAY_STATE_EVENT,
} from "./overlayChannel";
import type { OverlayMember, OverlayState } from "./overlayState";
import { validateOverlayCorner } from "./overlayCorners";
import "./overlay.css";

export const OVERLAY_HELLO_INTERVAL_MS = 5000;

function isOverlayState(p: unknown): p is OverlayState {
  return typeof p === "object" && p !== null && Array.isArray((p as OverlayState).members);
}

function Avatar({ member }: { member: OverlayMember }) {
  const ring = member.speaking ? " tv-ov-avatar-speaking" : "";
  if (member.avatar) {
    return <img className={`tv-ov-avatar${ring}`} src={member.avatar} alt="" />;
  }
  return (
    <span
      className={`tv-ov-avatar${ring}`}
      style={{ background: gradientFromString(member.id) }}
      aria-hidden="true"
    >
      {initialsOf(member.name)}
    </span>
  );
}

function MemberLine({ member }: { member: OverlayMember }) {
  return (
    <li
      className={`tv-ov-member${member.speaking ? " tv-ov-member-speaking" : ""}`}
      data-member={member.id}
    >
      <Avatar member={member} />
      <span className="tv-ov-name">{member.name}</span>
      {member.self && <span className="tv-ov-self">вы</span>}
      {member.deafened ? (
        <span className="tv-ov-flag" title="Звук выключен">
          🔇
        </span>
      ) : member.muted ? (
        <span className="tv-ov-flag" title="Микрофон выключен">
          🎙̸
        </span>
      ) : null}
    </li>
  );
}

export function OverlayRoot() {
  const [state, setState] = useState<OverlayState | null>(null);

  useEffect(() => {
    const root = document.documentElement;
    root.classList.add("tv-overlay");
    const off = listenOverlayEvent<unknown>(OVERLAY_STATE_EVENT, (payload) => {
      if (isOverlayState(payload)) setState(payload);
    });
    // A main window that starts later, or missed a change, publishes again on hello.
    const hello = () => void emitOverlayEvent(OVERLAY_HELLO_EVENT, {});
    hello();
    const timer = setInterval(hello, OVERLAY_HELLO_INTERVAL_MS);
    return () => {
      off();
      clearInterval(timer);
      root.classList.remove("tv-overlay");
    };
  }, []);

  const corner = validateOverlayCorner(state?.corner);
  return (
    <div className="tv-overlay-root tv-ov-page" data-corner={corner} data-i18n-skip="">
      {state?.channelName && (
        <section className="tv-ov-card" data-testid="overlay-card">
          <header className="tv-ov-head">
            <span className="tv-ov-dot" aria-hidden="true" />
            <span className="tv-ov-channel">{state.channelName}</span>
            <span className="tv-ov-count">{state.members.length}</span>
          </header>
          <ul className="tv-ov-members">
            {state.members.map((m) => (
              <MemberLine key={m.id} member={m} />
            ))}
          </ul>
        </section>
      )}
      {state?.hint && (
        <div className="tv-ov-hint" data-testid="overlay-hint">
          {state.hint}
        </div>
      )}
    </div>
  );
}
