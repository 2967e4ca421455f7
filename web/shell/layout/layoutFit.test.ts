import { describe, expect, it } from "vitest";
import { layoutFit, type RightKind } from "./layoutFit";

describe("layoutFit", () => {
  it.each<[string, number, RightKind, boolean, { sidebarInline: boolean; rightInline: boolean }]>([
    [
      "everything fits with members",
      1280,
      "members",
      false,
      { sidebarInline: true, rightInline: true },
    ],
    [
      "a thread at 1000 px shows as an overlay",
      1000,
      "thread",
      false,
      { sidebarInline: true, rightInline: false },
    ],
    [
      "thread exactly fits at 72+240+380+420",
      1112,
      "thread",
      false,
      { sidebarInline: true, rightInline: true },
    ],
    [
      "one pixel less and it does not",
      1111,
      "thread",
      false,
      { sidebarInline: true, rightInline: false },
    ],
    [
      "nothing on the right is always inline",
      1000,
      null,
      false,
      { sidebarInline: true, rightInline: true },
    ],
    [
      "700 px collapses the sidebar",
      700,
      "members",
      false,
      { sidebarInline: false, rightInline: false },
    ],
    ["700 px with no right panel", 700, null, false, { sidebarInline: false, rightInline: true }],
    [
      "the desktop minimum keeps the sidebar in split",
      960,
      null,
      true,
      { sidebarInline: true, rightInline: true },
    ],
    ["split needs 640 for the chat", 951, null, true, { sidebarInline: false, rightInline: true }],
    [
      "split with members at 1176 fits",
      1176,
      "members",
      true,
      { sidebarInline: true, rightInline: true },
    ],
    [
      "split with members at 1175 does not",
      1175,
      "members",
      true,
      { sidebarInline: true, rightInline: false },
    ],
  ])("%s", (_, width, right, split, want) => {
    expect(layoutFit(width, right, split)).toEqual(want);
  });
});
