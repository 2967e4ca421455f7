import { describe, expect, it } from "vitest";
import type { MeshPeer } from "@engine/meshStore";
import type { VoicePeerStats } from "@voice/voiceStore";
import {
  connectionFigures,
  emptyListText,
  latencyClass,
  ownStatusText,
  SERVICE_CONNECTING_TEXT,
  SERVICE_UNREACHABLE_TEXT,
  statusText,
  talksDirect,
} from "./connection";

const v = (path: "direct" | "turn", rttMs: number, e2eMs = 0): VoicePeerStats => ({
  path,
  rttMs,
  e2eMs,
});

describe("latencyClass", () => {
  it.each<[number | null, number, string]>([
    [null, 60, ""],
    [60, 60, "tv-lat-good"],
    [61, 60, "tv-lat-warn"],
    [150, 60, "tv-lat-warn"],
    [151, 60, "tv-lat-bad"],
    [210, 80, "tv-lat-bad"],
    [200, 80, "tv-lat-warn"],
  ])("%s against %s", (value, good, want) => {
    expect(latencyClass(value, good)).toBe(want);
  });
});

describe("talksDirect", () => {
  it.each<[string, Record<string, MeshPeer>, Record<string, VoicePeerStats>, boolean]>([
    ["nothing at all", {}, {}, false],
    ["a direct mesh peer", { a: { kind: "direct", rtt: 20 } }, {}, true],
    ["a relayed mesh peer", { a: { kind: "turn" } }, {}, false],
    [
      "voice on turn decides over a direct mesh peer",
      { a: { kind: "direct" } },
      { b: v("turn", 50) },
      false,
    ],
    [
      "any direct voice peer",
      { a: { kind: "turn" } },
      { b: v("turn", 50), c: v("direct", 9) },
      true,
    ],
  ])("%s", (_, mesh, voice, want) => {
    expect(talksDirect(mesh, voice)).toBe(want);
  });
});

describe("connectionFigures", () => {
  it("no peers and no voice: the server figure is the gateway's round trip", () => {
    expect(connectionFigures({}, {}, 42)).toMatchObject({
      direct: false,
      server: 42,
      voiceDelay: null,
    });
    expect(connectionFigures({}, {}, null).server).toBeNull();
  });

  it("the voice delay is the median of the members' estimates", () => {
    const f = connectionFigures(
      {},
      {
        a: v("direct", 10, 100),
        b: v("direct", 20, 120),
        c: v("direct", 30, 300),
        d: v("direct", 40, 400),
      },
      null,
    );
    expect(f).toMatchObject({ voiceDelay: 210, voiceRtt: 25, direct: true, p2p: 25 });
    expect(latencyClass(f.voiceDelay, 80)).toBe("tv-lat-bad");
  });

  it("mesh round trips come before the voice ones", () => {
    const f = connectionFigures(
      { a: { kind: "direct", rtt: 5 }, b: { kind: "turn", rtt: 70 }, c: { kind: "turn" } },
      { x: v("turn", 90) },
      10,
    );
    expect(f).toMatchObject({ p2p: 5, server: 70, direct: false });
  });

  it.each<[string, string]>([
    ["online", "онлайн"],
    ["connecting", "подключение…"],
    ["reconnecting", "переподключение…"],
    ["offline", "офлайн"],
    ["weird", "офлайн"],
  ])("status %s reads %s", (status, text) => {
    expect(statusText(status)).toBe(text);
  });
});

describe("the user panel and empty lists follow the gateway", () => {
  it.each<[string, string, string]>([
    ["online", "", "В сети"],
    ["online", "Не беспокоить", "Не беспокоить"],
    ["connecting", "", "Подключение…"],
    ["reconnecting", "", "Нет связи…"],
    ["offline", "", "Не в сети"],
    ["offline", "Не беспокоить", "Не в сети"],
  ])("status %s with do-not-disturb %j reads %s", (status, dnd, text) => {
    expect(ownStatusText(status, dnd)).toBe(text);
  });

  it.each<[string, string]>([
    ["online", "Бесед пока нет"],
    ["connecting", SERVICE_CONNECTING_TEXT],
    ["reconnecting", SERVICE_UNREACHABLE_TEXT],
    ["offline", SERVICE_UNREACHABLE_TEXT],
  ])("an empty list while %s says %s", (status, text) => {
    expect(emptyListText(status, "Бесед пока нет")).toBe(text);
  });
});
