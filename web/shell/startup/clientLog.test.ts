import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type * as Log from "./clientLog";

let log: typeof Log;

// The log is one list per page: each case loads a fresh copy.
beforeEach(async () => {
  vi.resetModules();
  log = await import("./clientLog");
});

afterEach(() => vi.useRealTimers());

describe("redactLogText", () => {
  const jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NSJ9.c2lnbmF0dXJlLXZhbHVl";
  it.each([
    ["Authorization: Bearer abc.def-123 next", "Authorization: Bearer [скрыто] next"],
    [`token ${jwt}`, "token [скрыто]"],
    [`got ${jwt} back`, "got [jwt] back"],
    ['{"password":"hunter2","user":"a"}', '{"password":"[скрыто]","user":"a"}'],
    ["PASSWORD = s3cret&x=1", "PASSWORD = [скрыто]&x=1"],
    [
      "GET /cb?access_token=aaa&refresh_token=bbb",
      "GET /cb?access_token=[скрыто]&refresh_token=[скрыто]",
    ],
    ["{'token': 'x1'}", "{'token': '[скрыто]'}"],
    ["nothing secret here", "nothing secret here"],
  ])("%s", (input, out) => {
    expect(log.redactLogText(input)).toBe(out);
  });
});

describe("recordClientLog", () => {
  it("formats values: errors with three stack lines, texts, JSON, and what cannot be serialised", () => {
    const err = new TypeError("boom");
    err.stack = "TypeError: boom\n  at a\n  at b\n  at c\n  at d";
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    log.recordClientLog("error", ["x", err, { n: 1 }, 5, undefined, cyclic]);
    expect(log.clientLogEntries()[0]!.msg).toBe(
      'x TypeError: boom\n  at a\n  at b\n  at c {"n":1} 5 undefined [object Object]',
    );
  });

  it("drops blanks and a repeat of the last message; cuts at 600 characters", () => {
    log.recordClientLog("warn", ["  "]);
    log.recordClientLog("error", ["same"]);
    log.recordClientLog("error", ["same"]);
    log.recordClientLog("error", ["other"]);
    log.recordClientLog("warn", ["same"]);
    log.recordClientLog("error", ["y".repeat(700)]);
    const entries = log.clientLogEntries();
    expect(entries.map((e) => [e.level, e.msg.slice(0, 5)])).toEqual([
      ["error", "same"],
      ["error", "other"],
      ["warn", "same"],
      ["error", "yyyyy"],
    ]);
    expect(entries[3]!.msg).toHaveLength(600);
  });

  it("keeps the newest 80", () => {
    for (let i = 0; i < 85; i++) log.recordClientLog("error", [`e${i}`]);
    const entries = log.clientLogEntries();
    expect(entries).toHaveLength(80);
    expect(entries[0]!.msg).toBe("e5");
  });

  it("hands out copies", () => {
    log.recordClientLog("error", ["a"]);
    log.clientLogEntries()[0]!.msg = "changed";
    expect(log.clientLogEntries()[0]!.msg).toBe("a");
  });
});

describe("formatClientLog", () => {
  it("one line an entry: [date time] LEVEL message", () => {
    const t = new Date(2025, 0, 5, 7, 8, 9).getTime();
    expect(
      log.formatClientLog([
        { t, level: "error", msg: "a" },
        { t, level: "warn", msg: "b" },
      ]),
    ).toBe("[2025-01-05 07:08:09] ERROR a\n[2025-01-05 07:08:09] WARN b");
  });
});

describe("installClientErrorLog", () => {
  it("feeds from the console, window errors and unhandled rejections, once", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    log.installClientErrorLog();
    log.installClientErrorLog();
    console.error("bad", "Bearer xyz");
    console.warn("careful");
    expect(error).toHaveBeenCalledWith("bad", "Bearer xyz");
    expect(warn).toHaveBeenCalledTimes(1);
    window.dispatchEvent(
      new ErrorEvent("error", { message: "Script error", filename: "app.js", lineno: 3, colno: 7 }),
    );
    const ev = new Event("unhandledrejection") as Event & { reason: unknown };
    ev.reason = "nope";
    window.dispatchEvent(ev);
    expect(log.clientLogEntries().map((e) => [e.level, e.msg])).toEqual([
      ["error", "bad Bearer [скрыто]"],
      ["warn", "careful"],
      ["error", "Script error @ app.js:3:7"],
      ["error", "Unhandled rejection: nope"],
    ]);
  });
});
