import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { SEEN_CHANGELOG_KEY } from "@settings/changelog";
import { WhatsNewDialog } from "./WhatsNewDialog";

const appVersion = vi.hoisted(() => ({ value: "1.0.3" }));
vi.mock("./appVersion", () => ({
  get APP_VERSION() {
    return appVersion.value;
  },
}));

beforeEach(() => {
  localStorage.clear();
  appVersion.value = "1.0.3";
});

const entries = () =>
  [...document.querySelectorAll<HTMLElement>(".tv-whatsnew-body article")].map(
    (a) => `${a.dataset["version"]}${a.classList.contains("tv-notes-entry-highlight") ? "*" : ""}`,
  );
const dialog = () => screen.queryByRole("dialog", { name: "Что нового" });
const fire = (name: string) => act(() => void window.dispatchEvent(new Event(name)));

describe("WhatsNewDialog, new-version mode", () => {
  it.each([
    {
      name: "nothing seen yet",
      app: "1.0.3",
      seen: null,
      first: ["1.0.3*", "1.0.2"],
      line: "Версия 1.0.3",
    },
    {
      name: "an older version seen",
      app: "1.0.3",
      seen: "1.0.1",
      first: ["1.0.3*", "1.0.2"],
      line: "Версия 1.0.3 · было 1.0.1",
    },
    {
      name: "a version without notes",
      app: "2.0.0",
      seen: "1.0.3",
      first: ["1.0.3", "1.0.2"],
      line: "Версия 2.0.0 · было 1.0.3",
    },
  ])("$name", ({ app, seen, first, line }) => {
    appVersion.value = app;
    if (seen) localStorage.setItem(SEEN_CHANGELOG_KEY, seen);
    render(<WhatsNewDialog />);
    expect(dialog()?.getAttribute("aria-modal")).toBe("true");
    expect(document.querySelector(".tv-whatsnew-version")?.textContent).toBe(line);
    expect(entries()).toEqual(first);
    expect(screen.queryByText("История версий")).toBeNull();
  });

  it("'Что ещё нового' adds three older entries and goes away", () => {
    render(<WhatsNewDialog />);
    fireEvent.click(screen.getByText("Что ещё нового"));
    expect(entries()).toEqual(["1.0.3*", "1.0.2", "1.0.1", "1.0.0"]);
    expect(screen.queryByText("Что ещё нового")).toBeNull();
  });

  it("a click outside the card does nothing; 'Понятно' stores the version and closes", () => {
    localStorage.setItem(SEEN_CHANGELOG_KEY, "1.0.2");
    render(<WhatsNewDialog />);
    fireEvent.click(screen.getByTestId("whats-new-backdrop"));
    expect(dialog()).not.toBeNull();
    fireEvent.click(screen.getByText("Понятно"));
    expect(dialog()).toBeNull();
    expect(localStorage.getItem(SEEN_CHANGELOG_KEY)).toBe("1.0.3");
  });

  it("the guided tour closes it and counts the version as seen", () => {
    render(<WhatsNewDialog />);
    fire("tv-tour-start");
    expect(dialog()).toBeNull();
    expect(localStorage.getItem(SEEN_CHANGELOG_KEY)).toBe("1.0.3");
  });

  it("does not open by itself once the version was seen", () => {
    localStorage.setItem(SEEN_CHANGELOG_KEY, "1.0.3");
    render(<WhatsNewDialog />);
    expect(dialog()).toBeNull();
  });
});

describe("WhatsNewDialog, history mode", () => {
  it("opens on request with the own entry and collapsed older rows; the backdrop closes it", () => {
    localStorage.setItem(SEEN_CHANGELOG_KEY, "1.0.3");
    render(<WhatsNewDialog />);
    fire("tv-open-whats-new");
    expect(dialog()?.dataset["mode"]).toBe("history");
    expect(document.querySelector(".tv-whatsnew-version")?.textContent).toBe("Версия 1.0.3");
    expect(entries()).toEqual(["1.0.3*"]);
    screen.getByText("История версий");
    const rows = screen.getAllByRole("button", { expanded: false });
    expect(rows.map((r) => r.textContent)).toEqual([
      "1.0.2Оверлей в играх›",
      "1.0.1Первые исправления›",
      "1.0.0Первый выпуск›",
    ]);
    expect(screen.queryByText("Что ещё нового")).toBeNull();

    fireEvent.click(rows[1]!);
    const opened = document.querySelector<HTMLElement>('article[data-version="1.0.1"]');
    expect(opened?.querySelector("header")).toBeNull();
    screen.getByText("Окно запоминает закрытие в трей");

    fire("tv-tour-start");
    expect(dialog()).not.toBeNull();

    fireEvent.click(screen.getByTestId("whats-new-backdrop"));
    expect(dialog()).toBeNull();
  });

  it("a version without notes says so and lists every older entry", () => {
    appVersion.value = "1.0.2.5";
    localStorage.setItem(SEEN_CHANGELOG_KEY, "1.0.2.5");
    render(<WhatsNewDialog />);
    fire("tv-open-whats-new");
    screen.getByText("Заметок для этой версии нет.");
    expect(screen.getAllByRole("button", { expanded: false })).toHaveLength(3);
  });

  it("the oldest version has no history heading", () => {
    appVersion.value = "1.0.0";
    localStorage.setItem(SEEN_CHANGELOG_KEY, "1.0.0");
    render(<WhatsNewDialog />);
    fire("tv-open-whats-new");
    expect(entries()).toEqual(["1.0.0*"]);
    expect(screen.queryByText("История версий")).toBeNull();
  });
});
