import { TriangleAlert } from "lucide-react";
import { useEffect, useRef, useState, type FormEvent } from "react";
import { closeConfirm, confirmTextMatches, useConfirmStore } from "./confirm";

export function ConfirmDialog() {
  const opts = useConfirmStore((s) => s.opts);
  const [typed, setTyped] = useState("");
  const [shownOpts, setShownOpts] = useState(opts);
  const confirmRef = useRef<HTMLButtonElement>(null);
  const inputRef = useRef<HTMLInputElement>(null);

  // New options start with an empty field.
  if (shownOpts !== opts) {
    setShownOpts(opts);
    setTyped("");
  }

  useEffect(() => {
    if (!opts) return;
    (opts.typeToConfirm ? inputRef.current : confirmRef.current)?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.preventDefault();
        closeConfirm(false);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [opts]);

  if (!opts) return null;
  const matches = confirmTextMatches(typed, opts.typeToConfirm);
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (matches) closeConfirm(true);
  };

  return (
    <div
      className="tv-confirm-backdrop"
      data-testid="confirm-backdrop"
      onClick={() => closeConfirm(false)}
    >
      <form
        className={`tv-confirm${opts.danger ? " tv-confirm-danger" : ""}`}
        role="dialog"
        aria-modal="true"
        aria-label={opts.title}
        onClick={(e) => e.stopPropagation()}
        onSubmit={submit}
      >
        <h2 className="tv-confirm-title">
          {opts.danger && <TriangleAlert aria-hidden="true" size={18} />}
          <span>{opts.title}</span>
        </h2>
        {opts.text && <p className="tv-confirm-text">{opts.text}</p>}
        {opts.typeToConfirm && (
          <label className="tv-confirm-type">
            <span>{`Введите «${opts.typeToConfirm}» для подтверждения`}</span>
            <input ref={inputRef} value={typed} onChange={(e) => setTyped(e.target.value)} />
          </label>
        )}
        <div className="tv-confirm-buttons">
          <button type="button" className="tv-btn" onClick={() => closeConfirm(false)}>
            {opts.cancelLabel ?? "Отмена"}
          </button>
          <button
            ref={confirmRef}
            type="submit"
            className={opts.danger ? "tv-btn tv-btn-danger" : "tv-btn tv-btn-accent"}
            disabled={!matches}
          >
            {opts.confirmLabel ?? "Подтвердить"}
          </button>
        </div>
      </form>
    </div>
  );
}
