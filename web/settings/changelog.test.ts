import { afterEach, describe, expect, it, vi } from "vitest";
import {
  CHANGELOG,
  changelogEntry,
  changelogSlice,
  compareVersions,
  getSeenChangelogVersion,
  isChangelogUnseen,
  olderChangelogEntries,
  setSeenChangelogVersion,
} from "./changelog";

afterEach(() => localStorage.clear());

describe("compareVersions", () => {
  it.each([
    ["1.0.3", "1.0.3", 0],
    ["1.0.10", "1.0.9", 1],
    ["1.0", "1.0.0", 0],
    ["1.0", "1.0.1", -1],
    ["2.x.1", "2.0.1", 0],
    ["0.9.9", "1", -1],
  ])("%s vs %s → %s", (a, b, r) => {
    expect(compareVersions(a, b)).toBe(r);
  });
});

describe("release notes", () => {
  it("newest first, starting with 1.0.3", () => {
    expect(CHANGELOG[0]!.version).toBe("1.0.3");
    for (let i = 1; i < CHANGELOG.length; i++) {
      expect(compareVersions(CHANGELOG[i - 1]!.version, CHANGELOG[i]!.version)).toBe(1);
    }
  });

  it.each([
    ["1.0.2", 1, ["1.0.2", "1.0.1"]],
    ["1.0.3", 2, ["1.0.3", "1.0.2", "1.0.1"]],
    ["9.9.9", 1, ["1.0.3", "1.0.2"]],
  ])("changelogSlice(%s, %s)", (v, n, want) => {
    expect(changelogSlice(v, n).map((e) => e.version)).toEqual(want);
  });

  it("entry lookup and older entries", () => {
    expect(changelogEntry("1.0.1")?.version).toBe("1.0.1");
    expect(changelogEntry("1.0")).toBeUndefined();
    expect(olderChangelogEntries("1.0.2").map((e) => e.version)).toEqual(["1.0.1", "1.0.0"]);
  });

  it("seen version: storage first, memory when storage fails", () => {
    expect(getSeenChangelogVersion()).toBeNull();
    expect(isChangelogUnseen("1.0.0")).toBe(true);
    setSeenChangelogVersion("1.0.2");
    expect(isChangelogUnseen("1.0.2")).toBe(false);
    expect(isChangelogUnseen("1.0.3")).toBe(true);
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    expect(getSeenChangelogVersion()).toBe("1.0.2");
  });
});
