// One Escape closes one thing: an open confirmation (its own dialog handles the key), else
// the dialog that opened last. Dialogs register while they are open.
import { useEffect, useRef } from "react";
import { isConfirmOpen } from "./confirm";

interface Layer {
  close(): void;
}

const layers: Layer[] = [];
let listening = false;

function onKeyDown(e: KeyboardEvent): void {
  // A control that used the key itself (a picker closing its list) keeps it.
  if (e.key !== "Escape" || e.defaultPrevented || isConfirmOpen()) return;
  const top = layers[layers.length - 1];
  if (!top) return;
  e.preventDefault();
  top.close();
}

/** Puts a dialog on top of the Escape order; the returned function takes it off again. */
export function pushEscapeLayer(close: () => void): () => void {
  const layer: Layer = { close };
  layers.push(layer);
  if (!listening && typeof window !== "undefined") {
    window.addEventListener("keydown", onKeyDown);
    listening = true;
  }
  return () => {
    const at = layers.indexOf(layer);
    if (at >= 0) layers.splice(at, 1);
  };
}

/** While `open`, the dialog is a layer of the Escape order; `close` may change freely. */
export function useEscapeLayer(open: boolean, close: () => void): void {
  const latest = useRef(close);
  useEffect(() => {
    latest.current = close;
  });
  useEffect(() => {
    if (!open) return;
    return pushEscapeLayer(() => latest.current());
  }, [open]);
}
