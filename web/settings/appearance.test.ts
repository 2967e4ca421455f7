import { afterEach, describe, expect, it } from "vitest";
import { applyStoredAppearance } from "./appearance";

afterEach(() => localStorage.clear());

describe("applyStoredAppearance", () => {
  it.each([
    { name: "nothing stored", stored: null, theme: undefined, accent: "" },
    { name: "not JSON", stored: "{", theme: undefined, accent: "" },
    {
      name: "theme and colours",
      stored: '{"theme":"midnight","colors":{"accent":"#ff00aa","bg":"rgb(1, 2, 3)"}}',
      theme: "midnight",
      accent: "#ff00aa",
    },
    {
      name: "values that are not plain colours are left out",
      stored: '{"theme":"x;y","colors":{"accent":"url(http://e.test/a.png)"}}',
      theme: undefined,
      accent: "",
    },
  ])("$name", ({ stored, theme, accent }) => {
    if (stored !== null) localStorage.setItem("tv-appearance", stored);
    const root = document.createElement("html");
    applyStoredAppearance(root);
    expect(root.dataset.theme).toBe(theme);
    expect(root.style.getPropertyValue("--tv-accent")).toBe(accent);
  });
});
