// Shown once, when a game is first detected: the overlay cannot be seen over a game that
// runs in exclusive full-screen mode.
import { create } from "zustand";
import { useActivityStore } from "@social/activityStore";
import { useEscapeLayer } from "@shell/dialogs/escape";
import { readStored, writeStored } from "@shell/platform/storage";

export const FULLSCREEN_HINT_KEY = "tv-overlay-fullscreen-hint";

export const useOverlayFullscreenHintStore = create<{ game: string | null }>()(() => ({
  game: null,
}));

/** Watches the detected game; the first one ever seen opens the hint. Returns the stop. */
export function watchGamesForFullscreenHint(): () => void {
  return useActivityStore.subscribe((now, before) => {
    const game = now.myGame?.game;
    if (!game || game === before.myGame?.game) return;
    if (readStored(FULLSCREEN_HINT_KEY)) return;
    writeStored(FULLSCREEN_HINT_KEY, "1");
    useOverlayFullscreenHintStore.setState({ game });
  });
}

export function OverlayFullscreenHint() {
  const game = useOverlayFullscreenHintStore((s) => s.game);
  useEscapeLayer(game !== null, () => useOverlayFullscreenHintStore.setState({ game: null }));
  if (!game) return null;
  return (
    <div
      className="tv-confirm-backdrop"
      onClick={() => useOverlayFullscreenHintStore.setState({ game: null })}
    >
      <div
        className="tv-confirm"
        role="dialog"
        aria-modal="true"
        aria-label="Оверлей и полноэкранные игры"
        data-testid="overlay-fullscreen-hint"
        onClick={(e) => e.stopPropagation()}
      >
        <h2 className="tv-confirm-title">Оверлей и полноэкранные игры</h2>
        <p className="tv-confirm-text">
          {`Запущена игра: ${game}. Оверлей не виден поверх игры в полноэкранном режиме — выберите в её настройках оконный режим без рамки.`}
        </p>
        <div className="tv-confirm-buttons">
          <button
            type="button"
            className="tv-btn tv-btn-accent"
            onClick={() => useOverlayFullscreenHintStore.setState({ game: null })}
          >
            Понятно
          </button>
        </div>
      </div>
    </div>
  );
}
