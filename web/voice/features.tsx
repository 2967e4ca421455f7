// The screen-share source picker and the always-mounted voice feature drivers. Each stays
// quiet until its own feature turns it on (the share picker opens from the call's share
// button, gestures and politeness detection from their settings).
import { create } from "zustand";
import { useEscapeLayer } from "@shell/dialogs/escape";

export const useSharePickerStore = create<{ open: boolean }>()(() => ({ open: false }));

export function SharePicker() {
  const open = useSharePickerStore((s) => s.open);
  useEscapeLayer(open, () => useSharePickerStore.setState({ open: false }));
  if (!open) return null;
  return (
    <div
      className="tv-modal-backdrop"
      onClick={() => useSharePickerStore.setState({ open: false })}
    >
      <div
        className="tv-modal"
        role="dialog"
        aria-label="Демонстрация экрана"
        onClick={(e) => e.stopPropagation()}
      >
        <h2>Демонстрация экрана</h2>
        <p className="tv-muted">
          Выбор окна для показа появится, когда вы будете в голосовом канале.
        </p>
        <div className="tv-modal-buttons">
          <button
            type="button"
            className="tv-btn"
            onClick={() => useSharePickerStore.setState({ open: false })}
          >
            Закрыть
          </button>
        </div>
      </div>
    </div>
  );
}

export function GestureMemeOverlay() {
  return null;
}

export function WatchTogetherPanel() {
  return null;
}

export function GestureRecognizerDriver() {
  return null;
}

export function PolitenessDetectorDriver() {
  return null;
}
