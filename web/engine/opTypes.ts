// The entries of a conversation's log, as the message log and the local store keep them.
export type OpKind = "msg" | "edit" | "del";

export interface OpFields {
  text?: string;
  reply?: string | null;
  bot?: unknown;
  /** Author name as the server gave it. */
  name?: string | null;
  /** The author, when it is not the signed-in user (the assistant sets "tovrin"). */
  a?: string;
  /** Voice or video clip: its duration in seconds. */
  voice?: { duration: number };
  video?: { duration: number };
}

export interface ChatOp {
  ch: string;
  origin: string;
  seq: number;
  a: string;
  at: number;
  kind: OpKind;
  id: string;
  fields: OpFields;
  local?: boolean;
  /** The nonce the server echoes for a message this device sent. */
  nonce?: string | null;
}
