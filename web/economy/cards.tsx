// The economy's cards of the home board and the hub's looking-for-group board.
import { CalendarDays, Gift } from "lucide-react";
export function DailyBonusCard() {
  return (
    <div className="tv-card tv-econ-card" data-testid="daily-bonus">
      <strong className="tv-icon-text">
        <Gift size={16} aria-hidden="true" />
        Ежедневный бонус
      </strong>
      <p className="tv-muted">Заходите каждый день — токены за серию входов появятся здесь.</p>
    </div>
  );
}

export function YearReviewCard() {
  return (
    <div className="tv-card tv-econ-card" data-testid="year-review">
      <strong className="tv-icon-text">
        <CalendarDays size={16} aria-hidden="true" />
        Ваш год в Vyre
      </strong>
      <p className="tv-muted">Итоги года откроются в декабре.</p>
    </div>
  );
}

export function LfgBoard() {
  return (
    <section className="tv-page" data-testid="lfg-board">
      <h2>Игровой центр и LFG</h2>
      <p className="tv-muted">
        Здесь собираются группы для совместной игры. Пока никто не ищет команду.
      </p>
    </section>
  );
}
