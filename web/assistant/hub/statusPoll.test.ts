import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { startPolling } from "./statusPoll";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

/** A poll whose answers the test releases one by one. */
function slowPoll() {
  const pending: ((answer: string) => void)[] = [];
  let inFlight = 0;
  let most = 0;
  const poll = vi.fn(
    () =>
      new Promise<string>((resolve) => {
        inFlight++;
        most = Math.max(most, inFlight);
        pending.push((a) => {
          inFlight--;
          resolve(a);
        });
      }),
  );
  return { poll, answer: (a: string) => pending.shift()!(a), most: () => most };
}

describe("startPolling", () => {
  it("never has two polls at once, however slow the answers", async () => {
    const p = slowPoll();
    const stop = startPolling({ intervalMs: 2000, poll: p.poll, again: (a) => a === "starting" });
    await vi.advanceTimersByTimeAsync(2000);
    expect(p.poll).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(p.poll).toHaveBeenCalledTimes(1);
    p.answer("starting");
    await vi.advanceTimersByTimeAsync(1999);
    expect(p.poll).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(p.poll).toHaveBeenCalledTimes(2);
    expect(p.most()).toBe(1);
    stop();
  });

  it("stops when an answer says so", async () => {
    const p = slowPoll();
    startPolling({ intervalMs: 2000, poll: p.poll, again: (a) => a === "starting" });
    await vi.advanceTimersByTimeAsync(2000);
    p.answer("ready");
    await vi.advanceTimersByTimeAsync(20_000);
    expect(p.poll).toHaveBeenCalledTimes(1);
  });

  it.each([
    { name: "before the first poll", at: 1000, polls: 0 },
    { name: "while a poll is out", at: 2500, polls: 1 },
  ])("stop $name: nothing more", async ({ at, polls }) => {
    const p = slowPoll();
    const stop = startPolling({ intervalMs: 2000, poll: p.poll, again: () => true });
    await vi.advanceTimersByTimeAsync(at);
    stop();
    if (polls > 0) p.answer("starting");
    await vi.advanceTimersByTimeAsync(20_000);
    expect(p.poll).toHaveBeenCalledTimes(polls);
  });

  it("a failed poll is retried after the interval", async () => {
    const poll = vi.fn().mockRejectedValueOnce(new Error("x")).mockResolvedValue("ready");
    startPolling({ intervalMs: 2000, poll, again: (a) => a === "starting" });
    await vi.advanceTimersByTimeAsync(4000);
    expect(poll).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(poll).toHaveBeenCalledTimes(2);
  });
});
