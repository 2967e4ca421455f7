// A plain modal frame: a dimmed backdrop that closes it, a titled box, Escape closes too.
import { type ReactNode } from "react";
import { useEscapeLayer } from "@shell/dialogs/escape";

export function Modal({
  title,
  onClose,
  children,
  testId,
  wide,
}: {
  title: string;
  onClose(): void;
  children: ReactNode;
  testId?: string;
  wide?: boolean;
}) {
  useEscapeLayer(true, onClose);
  return (
    <div className="tv-modal-backdrop" onClick={onClose}>
      <div
        className={`tv-modal${wide ? " tv-modal-wide" : ""}`}
        role="dialog"
        aria-modal="true"
        aria-label={title}
        data-testid={testId}
        onClick={(e) => e.stopPropagation()}
      >
        <h2 className="tv-modal-title">{title}</h2>
        {children}
      </div>
    </div>
  );
}
