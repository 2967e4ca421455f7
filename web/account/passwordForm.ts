// Shared by every form that asks for a password.
import type { ClipboardEvent, DragEvent } from "react";
import { PASTE_BLOCKED_TEXT } from "./constants";

export interface BlockPasteProps {
  onPaste(e: ClipboardEvent<HTMLInputElement>): void;
  onDrop(e: DragEvent<HTMLInputElement>): void;
  "data-nopaste": "1";
}

/** A new password is typed, never pasted or dropped in, so that the user knows it. */
export function blockPasteProps(onBlocked: (text: string) => void): BlockPasteProps {
  const block = (e: { preventDefault(): void }) => {
    e.preventDefault();
    onBlocked(PASTE_BLOCKED_TEXT);
  };
  return { onPaste: block, onDrop: block, "data-nopaste": "1" };
}

/** An empty confirmation never counts as different: the form says nothing until one is typed. */
export function passwordsDiffer(password: string, confirmation: string): boolean {
  return confirmation !== "" && confirmation !== password;
}
