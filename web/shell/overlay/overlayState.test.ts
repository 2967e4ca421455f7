import { describe, expect, it } from "vitest";
import { buildOverlayState, type OverlayInput } from "./overlayState";

const base: OverlayInput = {
  channelName: "Игры",
  inVoice: true,
  me: "me-000001",
  meName: "Я",
  selfSpeaking: false,
  muted: false,
  deafened: false,
  peers: [],
  speaking: {},
  names: {},
  remoteMuted: {},
  corner: "top-left",
  avatars: {},
};

const NOW = 1_700_000_000_000;
const summary = (input: Partial<OverlayInput>) =>
  buildOverlayState({ ...base, ...input }, NOW).members.map(
    (m) =>
      `${m.name}${m.self ? "(self)" : ""}${m.speaking ? "+" : ""}${m.muted ? "m" : ""}${m.deafened ? "d" : ""}`,
  );

describe("buildOverlayState", () => {
  it("not in voice: no room, no members, the corner checked", () => {
    expect(buildOverlayState({ ...base, inVoice: false, corner: "center" }, NOW)).toEqual({
      channelName: null,
      members: [],
      corner: "top-left",
      ts: NOW,
    });
  });

  it.each([
    { name: "a room without a name is a call", input: { channelName: null }, want: "Звонок" },
    { name: "an empty name too", input: { channelName: "" }, want: "Звонок" },
    { name: "a named room", input: {}, want: "Игры" },
  ])("$name", ({ input, want }) => {
    expect(buildOverlayState({ ...base, ...input }, NOW).channelName).toBe(want);
  });

  it.each<{ name: string; input: Partial<OverlayInput>; want: string[] }>([
    {
      name: "own first, then speaking by name, then silent",
      input: {
        peers: ["u3", "u1", "u2"],
        names: { u1: "Борис", u2: "Анна", u3: "Вера" },
        speaking: { u1: true, u3: true },
      },
      want: ["Я(self)", "Борис+", "Вера+", "Анна"],
    },
    {
      name: "Russian collation (ё between е and ж)",
      input: { peers: ["a", "b", "c"], names: { a: "Жанна", b: "Ёжик", c: "Егор" } },
      want: ["Я(self)", "Егор", "Ёжик", "Жанна"],
    },
    {
      name: "an unknown member is the first 8 characters of the id",
      input: { peers: ["0123456789abcdef"] },
      want: ["Я(self)", "01234567"],
    },
    {
      name: "remote muting and deafening",
      input: {
        peers: ["x", "y"],
        names: { x: "X", y: "Y" },
        remoteMuted: { x: { muted: true, deafened: true }, y: { muted: true } },
      },
      want: ["Я(self)", "Xmd", "Ym"],
    },
    {
      name: "own speaking does not count while muted",
      input: { selfSpeaking: true, muted: true },
      want: ["Я(self)m"],
    },
    { name: "own speaking", input: { selfSpeaking: true }, want: ["Я(self)+"] },
    {
      name: "without an own id only the others",
      input: { me: null, peers: ["p"], names: { p: "P" } },
      want: ["P"],
    },
  ])("$name", ({ input, want }) => {
    expect(summary(input)).toEqual(want);
  });

  it("avatars from the map, else null; a valid corner stays", () => {
    const s = buildOverlayState(
      {
        ...base,
        peers: ["p", "q"],
        names: { p: "P", q: "Q" },
        avatars: { "me-000001": "https://a/me.png", p: "https://a/p.png" },
        corner: "bottom-left",
      },
      NOW,
    );
    expect(s.corner).toBe("bottom-left");
    expect(s.members.map((m) => [m.id, m.avatar])).toEqual([
      ["me-000001", "https://a/me.png"],
      ["p", "https://a/p.png"],
      ["q", null],
    ]);
    expect(s.ts).toBe(NOW);
    expect("hint" in s).toBe(false);
  });
});
