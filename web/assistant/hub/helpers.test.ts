import { describe, expect, it } from "vitest";
import type { AiStatus } from "../aiStatusStore";
import { AI_ERROR_TEXTS } from "../texts";
import {
  avgMs,
  fmtDuration,
  isTovrinError,
  modelDisplayName,
  serverStateBadge,
  sparkPoints,
} from "./helpers";

describe("fmtDuration", () => {
  it.each([
    { ms: undefined, text: "—" },
    { ms: null, text: "—" },
    { ms: Number.NaN, text: "—" },
    { ms: 0, text: "0 мс" },
    { ms: 412.4, text: "412 мс" },
    { ms: 999, text: "999 мс" },
    { ms: 1000, text: "1.0 с" },
    { ms: 1500, text: "1.5 с" },
    { ms: 61_240, text: "61.2 с" },
  ])("$ms → $text", ({ ms, text }) => {
    expect(fmtDuration(ms)).toBe(text);
  });
});

describe("sparkPoints", () => {
  it.each([
    { values: [], w: 160, h: 40, points: "" },
    { values: [50], w: 160, h: 40, points: "0,1" },
    { values: [0, 10], w: 160, h: 40, points: "0,39 160,1" },
    { values: [0, 0, 0], w: 160, h: 40, points: "0,39 80,39 160,39" },
    { values: [0.5, 1], w: 100, h: 10, points: "0,5 100,1" },
    { values: [1, 2, 4], w: 10, h: 40, points: "0,30 5,20 10,1" },
  ])("$values", ({ values, w, h, points }) => {
    expect(sparkPoints(values, w, h)).toBe(points);
  });
});

describe("avgMs", () => {
  it.each([
    { asks: 0, totalMs: 0, avg: undefined },
    { asks: 0, totalMs: 500, avg: undefined },
    { asks: 3, totalMs: 1000, avg: 333 },
    { asks: 2, totalMs: 1001, avg: 501 },
  ])("$totalMs over $asks", ({ asks, totalMs, avg }) => {
    expect(avgMs({ asks, totalMs })).toBe(avg);
  });
});

describe("modelDisplayName", () => {
  it.each([
    { id: "deepseek-ai/deepseek-coder", name: "DeepSeek Coder" },
    { id: "org/sub/DEEPSEEK-r1-v3", name: "DeepSeek R1 V3" },
    { id: "llama-3.1-v2b", name: "Llama 3.1 V2B" },
    { id: "tovrin-demo", name: "Tovrin Demo" },
    { id: "vision-pro", name: "Vision Pro" },
    { id: "models/", name: "Tovrin AI" },
    { id: "", name: "Tovrin AI" },
    { id: undefined, name: "Tovrin AI" },
  ])("$id", ({ id, name }) => {
    expect(modelDisplayName(id)).toBe(name);
  });
});

describe("isTovrinError", () => {
  it.each([
    { text: "Tovrin недоступен: нет моста.", error: true },
    { text: "Ответ… Tovrin недоступен дальше", error: false },
    { text: "⚠️ Tovrin AI: что-то", error: true },
    { text: "⏳ Tovrin AI: лимит", error: true },
    { text: "🔒 Tovrin AI закрыт", error: true },
    { text: "⚠️ Tovrin: сбой", error: false },
    { text: " ⚠️ Tovrin AI", error: false },
    { text: "Обычный ответ", error: false },
    ...Object.values(AI_ERROR_TEXTS).map((text) => ({ text, error: true })),
  ])("$text", ({ text, error }) => {
    expect(isTovrinError(text)).toBe(error);
  });
});

describe("serverStateBadge", () => {
  const status = (over: Partial<AiStatus>): AiStatus => ({
    available: true,
    limit: 10,
    used: 0,
    remaining: 10,
    ...over,
  });
  it.each([
    { name: "no status", s: null, badge: { label: "В сети", tone: "emerald" } },
    {
      name: "switched off",
      s: status({ available: false, remaining: 0 }),
      badge: { label: "Не включён", tone: "muted" },
    },
    {
      name: "limit reached",
      s: status({ remaining: 0 }),
      badge: { label: "Лимит на сегодня", tone: "amber" },
    },
    {
      name: "questions left",
      s: status({ remaining: 3 }),
      badge: { label: "В сети", tone: "emerald" },
    },
  ])("$name", ({ s, badge }) => {
    expect(serverStateBadge(s)).toEqual(badge);
  });
});
