import { useToastStore } from "./toast";

export function ToastHost() {
  const items = useToastStore((s) => s.items);
  const drop = useToastStore((s) => s.drop);
  if (items.length === 0) return null;
  return (
    <div className="tv-toasts">
      {items.map((t) => (
        <button
          key={t.id}
          type="button"
          className={`tv-toast tv-toast-${t.tone}`}
          data-tone={t.tone}
          onClick={() => drop(t.id)}
        >
          {t.text}
        </button>
      ))}
    </div>
  );
}
