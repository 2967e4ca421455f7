// Helpers for the assistant's tests: byte streams, event-stream answers, a recording chat
// engine. Not part of the page.
import type { AssistantChatEngine, ChatMessage, OpFields } from "./chatPort";

const enc = new TextEncoder();

/** A body that hands out the chunks one read at a time; a read error after failAfter. */
export function streamOf(chunks: Uint8Array[], failAfter?: number): ReadableStream<Uint8Array> {
  let i = 0;
  return new ReadableStream<Uint8Array>({
    pull(controller) {
      if (failAfter !== undefined && i === failAfter) {
        controller.error(new Error("connection reset"));
        return;
      }
      const c = chunks[i++];
      if (c) controller.enqueue(c);
      else controller.close();
    },
  });
}

/** An event-stream answer of these events, each cut in two inside its bytes. */
export function sseResponse(
  events: readonly unknown[],
  options: { tail?: string; failAfter?: number; status?: number } = {},
): Response {
  const chunks: Uint8Array[] = [];
  for (const e of events) {
    const bytes = enc.encode(typeof e === "string" ? e : `data: ${JSON.stringify(e)}\n\n`);
    const mid = Math.floor(bytes.length / 2);
    chunks.push(bytes.slice(0, mid), bytes.slice(mid));
  }
  if (options.tail) chunks.push(enc.encode(options.tail));
  return new Response(streamOf(chunks, options.failAfter), {
    status: options.status ?? 200,
    headers: { "Content-Type": "text/event-stream; charset=utf-8" },
  });
}

export function jsonResponse(body: unknown, status = 200): Response {
  return new Response(typeof body === "string" ? body : JSON.stringify(body), {
    status,
    headers: { "Content-Type": "application/json" },
  });
}

export interface RecordedOp {
  channelId: string;
  kind: "msg" | "edit";
  id: string;
  fields: OpFields;
  local: boolean;
  at: number;
}

/** A chat engine that keeps every operation, with messages materialised from them. */
export function recordingEngine(
  seed: ChatMessage[] = [],
  extra: {
    users?: Record<string, { display_name?: string; username?: string }>;
    channelName?: string;
  } = {},
): AssistantChatEngine & { ops: RecordedOp[]; signedIn: boolean } {
  let n = 0;
  const engine = {
    ops: [] as RecordedOp[],
    signedIn: true,
    createOp(
      channelId: string,
      kind: "msg" | "edit",
      id: string,
      fields: OpFields,
      local: boolean,
    ) {
      if (!engine.signedIn) return undefined;
      const op = { channelId, kind, id, fields, local, at: Date.now() };
      engine.ops.push(op);
      return op;
    },
    channelMessages(channelId: string): ChatMessage[] {
      const out: ChatMessage[] = seed.map((m) => ({ ...m }));
      for (const op of engine.ops.filter((o) => o.channelId === channelId)) {
        if (op.kind === "msg") {
          out.push({
            id: op.id,
            origin: op.local ? "local:dev" : "dev",
            author_id: op.fields.a ?? "me",
            content: op.fields.text ?? "",
          });
        } else {
          const m = out.find((x) => x.id === op.id);
          if (m) m.content = op.fields.text ?? m.content;
        }
      }
      return out;
    },
    cachedUser: (id: string) => extra.users?.[id],
    cacheUser: () => undefined,
    channelName: () => extra.channelName,
    newMessageId: () => `m${++n}`,
  };
  return engine;
}
