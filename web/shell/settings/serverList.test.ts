import { describe, expect, it } from "vitest";
import {
  DEFAULT_API_BASE,
  isBlockedServer,
  isLoopbackUrl,
  normalizeServerUrl,
  parseServerList,
  pickServer,
  type ProbeResult,
} from "./serverList";

describe("normalizeServerUrl", () => {
  it.each([
    ["  api.example.org  ", "http://api.example.org"],
    ["https://api.example.org///", "https://api.example.org"],
    ["HTTPS://Api.Example.org/", "HTTPS://Api.Example.org"],
    ["Http://10.0.0.1:8080", "Http://10.0.0.1:8080"],
    ["10.0.0.1:8080/", "http://10.0.0.1:8080"],
    ["   ", ""],
    ["", ""],
  ])("%j → %j", (input, out) => {
    expect(normalizeServerUrl(input)).toBe(out);
  });
});

describe("parseServerList", () => {
  it.each([
    {
      name: "one host twice in two spellings, then an https host",
      text: "a.example:8080; http://a.example:8080/ https://b.example",
      out: ["http://a.example:8080", "https://b.example"],
    },
    {
      name: "commas, runs of separators",
      text: ",,a.example,;\n b.example ,",
      out: ["http://a.example", "http://b.example"],
    },
    { name: "empty", text: " ;, ", out: [] },
  ])("$name", ({ text, out }) => {
    expect(parseServerList(text)).toEqual(out);
  });
});

describe("isBlockedServer", () => {
  it.each([
    ["agent.tovrin.invalid", true],
    ["https://AGENT.tovrin.invalid:443/api", true],
    ["https://api.tovrin.invalid", false],
    ["http://[not a url", false],
  ])("%s → %s", (url, blocked) => {
    expect(isBlockedServer(url)).toBe(blocked);
  });

  it("the default base is the first built-in server", () => {
    expect(DEFAULT_API_BASE).toBe("http://127.0.0.1:8790");
  });
});

describe("isLoopbackUrl", () => {
  it.each([
    ["http://localhost:8000", true],
    ["HTTPS://LOCALHOST", true],
    ["http://127.0.0.1:8000/api", true],
    ["http://127.12.0.9", true],
    ["http://[::1]:8000", true],
    ["http://localhost.example.org", false],
    ["http://10.0.0.1:8000", false],
    ["ftp://localhost", false],
  ])("%s → %s", (url, loop) => {
    expect(isLoopbackUrl(url)).toBe(loop);
  });
});

const r = (url: string, latencyMs: number, epoch = 1, ok = true): ProbeResult => ({
  url,
  ok,
  latencyMs,
  epoch,
});

describe("pickServer", () => {
  it.each([
    { name: "no ready server", results: [r("a", Infinity, 0, false)], min: 0, want: undefined },
    {
      name: "only the highest epoch counts, however slow",
      results: [r("fast", 10, 3), r("slow", 2000, 5)],
      min: 0,
      want: "slow",
    },
    {
      name: "every ready server below the stored epoch",
      results: [r("a", 10, 3), r("b", 20, 5)],
      min: 7,
      want: undefined,
    },
    {
      name: "within the slack candidate order wins",
      results: [r("first", 220), r("second", 100)],
      min: 0,
      want: "first",
    },
    {
      name: "beyond the slack the faster wins",
      results: [r("first", 260), r("second", 100)],
      min: 0,
      want: "second",
    },
    {
      name: "exactly at the slack still counts as a near-tie",
      results: [r("first", 250), r("second", 100)],
      min: 0,
      want: "first",
    },
    {
      name: "failed probes are ignored",
      results: [r("down", Infinity, 9, false), r("up", 500, 1)],
      min: 0,
      want: "up",
    },
  ])("$name", ({ results, min, want }) => {
    expect(pickServer(results, min)?.url).toBe(want);
  });

  it.each([
    { name: "the current server stays when ready at the top epoch", sticky: "slow", want: "slow" },
    { name: "a sticky URL that is not a candidate is ignored", sticky: "gone", want: "fast" },
  ])("$name", ({ sticky, want }) => {
    expect(pickServer([r("fast", 10), r("slow", 900)], 0, sticky)?.url).toBe(want);
  });

  it("a sticky server of a lower epoch is not kept", () => {
    expect(pickServer([r("old", 10, 1), r("new", 900, 2)], 0, "old")?.url).toBe("new");
  });
});
