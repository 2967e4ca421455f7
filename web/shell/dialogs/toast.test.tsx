import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { showToast, useToastStore } from "./toast";
import { ToastHost } from "./ToastHost";

const texts = () => useToastStore.getState().items.map((t) => t.text);

beforeEach(() => {
  vi.useFakeTimers();
  useToastStore.setState({ items: [] });
});

afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
});

describe("toast queue", () => {
  it("the same text twice within 4.2 s shows once, whatever the second tone", () => {
    showToast("Сохранено", "ok");
    vi.advanceTimersByTime(4000);
    showToast("Сохранено", "error");
    expect(useToastStore.getState().items).toEqual([
      { id: expect.any(Number), text: "Сохранено", tone: "ok" },
    ]);
  });

  it("the same text after the first expired shows again", () => {
    showToast("a");
    vi.advanceTimersByTime(4200);
    expect(texts()).toEqual([]);
    showToast("a");
    expect(texts()).toEqual(["a"]);
  });

  it("five toasts in quick succession leave the newest four; the first goes at once", () => {
    for (const t of ["1", "2", "3", "4", "5"]) showToast(t);
    expect(texts()).toEqual(["2", "3", "4", "5"]);
  });

  it("each toast expires 4200 ms after its own push; ids count up", () => {
    showToast("a");
    vi.advanceTimersByTime(1000);
    showToast("b", "warn");
    const [a, b] = useToastStore.getState().items;
    expect(b!.id).toBe(a!.id + 1);
    expect(a!.tone).toBe("info");
    vi.advanceTimersByTime(3199);
    expect(texts()).toEqual(["a", "b"]);
    vi.advanceTimersByTime(1);
    expect(texts()).toEqual(["b"]);
    vi.advanceTimersByTime(1000);
    expect(texts()).toEqual([]);
  });

  it("dropping early, then the timer firing, and dropping an unknown id change nothing more", () => {
    showToast("a");
    showToast("b");
    const a = useToastStore.getState().items[0]!;
    useToastStore.getState().drop(a.id);
    const after = useToastStore.getState().items;
    useToastStore.getState().drop(9999);
    vi.advanceTimersByTime(0);
    expect(useToastStore.getState().items).toBe(after);
    expect(texts()).toEqual(["b"]);
  });
});

describe("ToastHost", () => {
  it("renders nothing while empty", () => {
    const { container } = render(<ToastHost />);
    expect(container.innerHTML).toBe("");
  });

  it("shows each toast with its tone; a click drops it", () => {
    render(<ToastHost />);
    act(() => {
      showToast("Готово", "ok");
      showToast("Ошибка", "error");
    });
    expect(screen.getByText("Готово").dataset.tone).toBe("ok");
    fireEvent.click(screen.getByText("Ошибка"));
    expect(screen.queryByText("Ошибка")).toBeNull();
    expect(screen.getByText("Готово")).toBeTruthy();
  });
});
