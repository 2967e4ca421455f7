import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterAll, describe, expect, it, vi } from "vitest";
import { currentLanguage } from "./i18n";
import { LanguageSettings } from "./LanguageSettings";

vi.mock("./i18n/en", () => ({ default: { "Язык интерфейса": "Interface language" } }));

afterAll(() => localStorage.clear());

describe("LanguageSettings", () => {
  it("offers the four languages in their own names, never translated; a click switches", async () => {
    render(<LanguageSettings />);
    const options = screen.getAllByRole("radio");
    expect(
      options.map((o) => [o.textContent, o.getAttribute("lang"), o.getAttribute("dir")]),
    ).toEqual([
      ["Русский", "ru", "ltr"],
      ["English", "en", "ltr"],
      ["日本語", "ja", "ltr"],
      ["עברית", "he", "rtl"],
    ]);
    expect(options.every((o) => o.hasAttribute("data-i18n-skip"))).toBe(true);
    expect(options[0]!.getAttribute("aria-checked")).toBe("true");
    await act(async () => {
      fireEvent.click(screen.getByText("English"));
      await vi.waitFor(() => expect(currentLanguage()).toBe("en"));
    });
    expect(screen.getByText("English").getAttribute("aria-checked")).toBe("true");
    expect(localStorage.getItem("tv-lang")).toBe("en");
  });

  it("compact: no heading", () => {
    render(<LanguageSettings compact />);
    expect(screen.queryByRole("heading")).toBeNull();
    expect(screen.getByRole("radiogroup")).toBeTruthy();
  });
});
