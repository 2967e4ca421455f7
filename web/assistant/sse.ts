// Reading an event stream line by line as its bytes arrive. Bytes are decoded in stream
// mode, so a character split across two network chunks comes out whole.

/** Complete lines (ended by LF) out of a growing byte stream; the unfinished rest waits. */
export class LineBuffer {
  readonly #decoder = new TextDecoder("utf-8");
  #rest = "";

  push(bytes: Uint8Array): string[] {
    this.#rest += this.#decoder.decode(bytes, { stream: true });
    const parts = this.#rest.split("\n");
    this.#rest = parts.pop() ?? "";
    return parts;
  }
}

/**
 * Hands each complete line to onLine until it answers "stop" or the body ends. A last line
 * without LF is never handed over. Read errors propagate to the caller.
 */
export async function forEachLine(
  body: ReadableStream<Uint8Array>,
  /** Answers "stop" to end the reading; anything else goes on. */
  onLine: (line: string) => unknown,
): Promise<"stopped" | "ended"> {
  const reader = body.getReader();
  const lines = new LineBuffer();
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return "ended";
      for (const line of lines.push(value)) {
        if (onLine(line) === "stop") {
          // The rest of the answer is not wanted: let the connection go.
          reader.cancel().catch(() => undefined);
          return "stopped";
        }
      }
    }
  } finally {
    reader.releaseLock();
  }
}

/** The text after "data:" of a trimmed line, trimmed; null for any other line. */
export function dataPayload(line: string): string | null {
  const t = line.trim();
  return t.startsWith("data:") ? t.slice(5).trim() : null;
}

/** A payload that parses as a JSON object; anything else is dropped. */
export function parseEventObject(payload: string): Record<string, unknown> | null {
  try {
    const value = JSON.parse(payload) as unknown;
    return value !== null && typeof value === "object" && !Array.isArray(value)
      ? (value as Record<string, unknown>)
      : null;
  } catch {
    return null;
  }
}
