import { describe, expect, it } from "vitest";
import { dataPayload, forEachLine, LineBuffer, parseEventObject } from "./sse";
import { streamOf } from "./testSupport";

const enc = new TextEncoder();

/** The bytes of text cut at the given byte offsets. */
function cut(text: string, at: number[]): Uint8Array[] {
  const bytes = enc.encode(text);
  const out: Uint8Array[] = [];
  let from = 0;
  for (const to of [...at, bytes.length]) {
    out.push(bytes.slice(from, to));
    from = to;
  }
  return out;
}

describe("LineBuffer", () => {
  const text = 'data: {"delta":"Привет"}\n\ndata: {"delta":"🎮 ok"}\n';
  const firstCyrillic = enc.encode('data: {"delta":"П').length - 1; // inside "П"
  const emoji = enc.encode('data: {"delta":"Привет"}\n\ndata: {"delta":"').length + 2;
  it.each([
    { name: "one chunk", at: [] as number[] },
    { name: "split mid-line", at: [10] },
    { name: "split inside a two-byte character", at: [firstCyrillic] },
    { name: "split inside a four-byte character", at: [emoji] },
    {
      name: "every byte on its own",
      at: Array.from({ length: enc.encode(text).length - 1 }, (_, i) => i + 1),
    },
  ])("$name", ({ at }) => {
    const buf = new LineBuffer();
    const lines = cut(text, at).flatMap((c) => buf.push(c));
    expect(lines).toEqual(['data: {"delta":"Привет"}', "", 'data: {"delta":"🎮 ok"}']);
  });

  it("keeps an unfinished line for the next chunk", () => {
    const buf = new LineBuffer();
    expect(buf.push(enc.encode("data: a"))).toEqual([]);
    expect(buf.push(enc.encode("bc\nda"))).toEqual(["data: abc"]);
    expect(buf.push(enc.encode("ta: x\r\n"))).toEqual(["data: x\r"]);
  });
});

describe("forEachLine", () => {
  it("never hands over a last line without LF", async () => {
    const seen: string[] = [];
    const end = await forEachLine(streamOf(cut("a\nb\nc", [1, 3])), (l) => void seen.push(l));
    expect(end).toBe("ended");
    expect(seen).toEqual(["a", "b"]);
  });

  it("stops when asked and lets the rest go", async () => {
    const seen: string[] = [];
    const end = await forEachLine(streamOf(cut("a\nb\nc\n", [])), (l) => {
      seen.push(l);
      return l === "b" ? "stop" : undefined;
    });
    expect(end).toBe("stopped");
    expect(seen).toEqual(["a", "b"]);
  });

  it("passes a read error on after the lines before it", async () => {
    const seen: string[] = [];
    await expect(
      forEachLine(streamOf(cut("a\nb", [2]), 1), (l) => void seen.push(l)),
    ).rejects.toThrow("connection reset");
    expect(seen).toEqual(["a"]);
  });
});

describe("event lines", () => {
  it.each([
    { line: 'data: {"x":1}', payload: '{"x":1}' },
    { line: '  data:{"x":1}  \r', payload: '{"x":1}' },
    { line: ": comment", payload: null },
    { line: "event: delta", payload: null },
    { line: "", payload: null },
  ])("dataPayload($line)", ({ line, payload }) => {
    expect(dataPayload(line)).toBe(payload);
  });

  it.each([
    { payload: '{"delta":"a"}', value: { delta: "a" } },
    { payload: "[1,2]", value: null },
    { payload: '"text"', value: null },
    { payload: "null", value: null },
    { payload: "{broken", value: null },
    { payload: "[DONE]", value: null },
  ])("parseEventObject($payload)", ({ payload, value }) => {
    expect(parseEventObject(payload)).toEqual(value);
  });
});
