import { beforeEach, describe, expect, it, vi } from "vitest";
import { AGENT_STATS_KEY, RECENT_MAX, sanitizeStats, useAgentStats } from "./agentStats";
import { useHubAskLog } from "./hubAskLog";

beforeEach(() => {
  useAgentStats.getState().reset();
  useHubAskLog.getState().clear();
});

const fields = () => {
  const { asks, errors, totalMs, recent, lastAt } = useAgentStats.getState();
  return { asks, errors, totalMs, recent, lastAt };
};

describe("useAgentStats", () => {
  it("an answer counts its time; a failure counts only itself", () => {
    vi.spyOn(Date, "now").mockReturnValueOnce(1000).mockReturnValueOnce(2000);
    useAgentStats.getState().record(300, true);
    useAgentStats.getState().record(9000, false);
    expect(fields()).toEqual({ asks: 1, errors: 1, totalMs: 300, recent: [300], lastAt: 2000 });
  });

  it(`keeps the last ${RECENT_MAX} times`, () => {
    for (let i = 1; i <= 30; i++) useAgentStats.getState().record(i, true);
    expect(fields().recent).toEqual(Array.from({ length: 24 }, (_, i) => i + 7));
    expect(fields().asks).toBe(30);
    expect(fields().totalMs).toBe(465);
  });

  it("writes its five fields to browser storage, and reset starts over", () => {
    useAgentStats.getState().record(120, true);
    const stored = JSON.parse(localStorage.getItem(AGENT_STATS_KEY)!);
    expect(stored.version).toBe(0);
    expect(Object.keys(stored.state).sort()).toEqual([
      "asks",
      "errors",
      "lastAt",
      "recent",
      "totalMs",
    ]);
    useAgentStats.getState().reset();
    expect(JSON.parse(localStorage.getItem(AGENT_STATS_KEY)!).state).toEqual({
      asks: 0,
      errors: 0,
      totalMs: 0,
      recent: [],
      lastAt: null,
    });
  });

  it("restores the stored form on load", async () => {
    localStorage.setItem(
      AGENT_STATS_KEY,
      JSON.stringify({
        state: { asks: 2, errors: 1, totalMs: 800, recent: [300, 500], lastAt: 5 },
        version: 0,
      }),
    );
    await useAgentStats.persist.rehydrate();
    expect(fields()).toEqual({ asks: 2, errors: 1, totalMs: 800, recent: [300, 500], lastAt: 5 });
  });

  it("reset does not touch the hub's conversation, nor clearing it the statistics", () => {
    useAgentStats.getState().record(100, true);
    useHubAskLog.getState().append({ at: 1, who: "you", text: "q" });
    useAgentStats.getState().reset();
    expect(useHubAskLog.getState().lines).toHaveLength(1);
    useAgentStats.getState().record(100, true);
    useHubAskLog.getState().clear();
    expect(fields().asks).toBe(1);
  });
});

describe("sanitizeStats", () => {
  it.each([
    { stored: null, out: { asks: 0, errors: 0, totalMs: 0, recent: [], lastAt: null } },
    {
      stored: { asks: "3", errors: -1, totalMs: Infinity, recent: "x", lastAt: "now" },
      out: { asks: 0, errors: 0, totalMs: 0, recent: [], lastAt: null },
    },
    {
      stored: {
        asks: 1,
        errors: 0,
        totalMs: 5,
        recent: [5, "6", null, 7, ...Array(30).fill(1)],
        lastAt: 9,
      },
      out: { asks: 1, errors: 0, totalMs: 5, recent: Array(24).fill(1), lastAt: 9 },
    },
  ])("$stored", ({ stored, out }) => {
    expect(sanitizeStats(stored)).toEqual(out);
  });
});

describe("useHubAskLog", () => {
  it("keeps the last 100 lines", () => {
    for (let i = 0; i < 105; i++)
      useHubAskLog.getState().append({ at: i, who: "you", text: String(i) });
    const lines = useHubAskLog.getState().lines;
    expect(lines).toHaveLength(100);
    expect(lines[0]!.text).toBe("5");
  });
});
