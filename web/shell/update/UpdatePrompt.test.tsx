import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { resetUpdateModuleForTests, useUpdateStore, type UpdatePhase } from "./update";
import { UpdateBanner, UpdatePrompt } from "./UpdatePrompt";

beforeEach(() => {
  resetUpdateModuleForTests();
  useUpdateStore.setState({
    available: null,
    phase: "idle",
    progress: 0,
    error: null,
    dismissed: false,
  });
});

const lines = () =>
  screen.queryAllByRole("listitem").map((li) => li.textContent?.replace("•", "").trim());

describe("UpdatePrompt", () => {
  it("renders nothing without a release", () => {
    const { container } = render(<UpdatePrompt />);
    expect(container.innerHTML).toBe("");
  });

  it("shows the release with its note lines; 'Позже' hides it", () => {
    useUpdateStore.setState({ available: { version: "1.0.4", notes: "- A\n- B; C" } });
    render(<UpdatePrompt />);
    screen.getByText("Доступна новая версия 1.0.4");
    screen.getByText("Что нового");
    expect(lines()).toEqual(["A", "B", "C"]);
    fireEvent.click(screen.getByText("Позже"));
    expect(screen.queryByTestId("update-banner")).toBeNull();
    expect(useUpdateStore.getState().dismissed).toBe(true);
  });

  it("empty notes give a card without the list", () => {
    useUpdateStore.setState({ available: { version: "1.0.4", notes: "" } });
    render(<UpdatePrompt />);
    expect(screen.queryByText("Что нового")).toBeNull();
    expect(screen.queryAllByRole("listitem")).toEqual([]);
  });

  it.each<[UpdatePhase, number, string | null, string | null, boolean]>([
    ["idle", 0, null, null, false],
    ["downloading", 0.5, null, "Загрузка… 50%", true],
    ["installing", 1, null, "Установка, приложение перезапустится…", true],
    [
      "error",
      0.2,
      "Failed to install package",
      "Не удалось обновить: Failed to install package",
      false,
    ],
  ])("phase %s: status and buttons", (phase, progress, error, status, busy) => {
    useUpdateStore.setState({ available: { version: "1.0.4", notes: "" } });
    render(<UpdatePrompt />);
    act(() => useUpdateStore.setState({ phase, progress, error }));
    expect(screen.queryByTestId("update-status")?.textContent ?? null).toBe(status);
    expect((screen.getByText("Обновить") as HTMLButtonElement).disabled).toBe(busy);
    expect(screen.queryByText("Позже") === null).toBe(busy);
  });
});

describe("UpdateBanner", () => {
  it("takes its own button label and leaves 'Позже' out without onLater", () => {
    render(
      <UpdateBanner
        version="2.0.0"
        notes="x"
        busy={false}
        onUpdate={() => undefined}
        updateLabel="Разрешил — установить"
      />,
    );
    screen.getByText("Разрешил — установить");
    expect(screen.queryByText("Позже")).toBeNull();
  });
});
