import { describe, expect, it } from "vitest";
import { median } from "./median";

describe("median", () => {
  it.each<[number[], number | null]>([
    [[], null],
    [[NaN, Infinity], null],
    [[5], 5],
    [[3, 1, 2], 2],
    [[100, 120, 300, 400], 210],
    [[1, 2], 2],
    [[1, NaN, 4, -Infinity, 2], 2],
    [[10, 11], 11],
  ])("%j → %s", (values, want) => {
    expect(median(values)).toBe(want);
  });
});
