import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { closeConfirm, confirmDialog, confirmTextMatches, useConfirmStore } from "./confirm";
import { ConfirmDialog } from "./ConfirmDialog";

afterEach(() => act(() => closeConfirm(false)));

function open(options: Parameters<typeof confirmDialog>[0]) {
  let p!: Promise<boolean>;
  act(() => {
    p = confirmDialog(options);
  });
  return p;
}

describe("confirmDialog", () => {
  it("a second confirmation settles the first with false and shows its own texts", async () => {
    render(<ConfirmDialog />);
    const first = open({ title: "Удалить канал?" });
    const second = open({ title: "Покинуть сервер?" });
    await expect(first).resolves.toBe(false);
    expect(screen.queryByText("Удалить канал?")).toBeNull();
    expect(screen.getByText("Покинуть сервер?")).toBeTruthy();
    act(() => closeConfirm(true));
    await expect(second).resolves.toBe(true);
    expect(useConfirmStore.getState()).toEqual({ opts: null, resolve: null });
  });

  it("default labels; the confirm button takes the focus", () => {
    render(<ConfirmDialog />);
    void open({ title: "Выйти?" });
    const ok = screen.getByRole("button", { name: "Подтвердить" });
    expect(screen.getByRole("button", { name: "Отмена" })).toBeTruthy();
    expect(document.activeElement).toBe(ok);
  });

  it.each([
    ["the cancel button", () => fireEvent.click(screen.getByRole("button", { name: "Нет" }))],
    ["the backdrop", () => fireEvent.click(screen.getByTestId("confirm-backdrop"))],
    ["Escape", () => fireEvent.keyDown(window, { key: "Escape" })],
  ])("%s settles with false", async (_, act_) => {
    render(<ConfirmDialog />);
    const p = open({ title: "Купить?", confirmLabel: "Да", cancelLabel: "Нет" });
    act(act_);
    await expect(p).resolves.toBe(false);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("a click inside the form does not close it; the text keeps its line breaks", () => {
    render(<ConfirmDialog />);
    void open({ title: "Забанить?", text: "Строка 1\nСтрока 2" });
    fireEvent.click(screen.getByText(/Строка 1/));
    expect(screen.getByRole("dialog")).toBeTruthy();
    expect(screen.getByText(/Строка 1/).textContent).toBe("Строка 1\nСтрока 2");
  });

  it("a word to type: disabled until it matches without regard to case and blanks", async () => {
    render(<ConfirmDialog />);
    const p = open({ title: "Удалить сервер?", danger: true, typeToConfirm: "Мой Сервер" });
    expect(screen.getByText("Введите «Мой Сервер» для подтверждения")).toBeTruthy();
    const field = screen.getByRole("textbox");
    expect(document.activeElement).toBe(field);
    const ok = screen.getByRole("button", { name: "Подтвердить" }) as HTMLButtonElement;
    expect(ok.disabled).toBe(true);
    fireEvent.submit(field.closest("form")!);
    expect(screen.getByRole("dialog")).toBeTruthy();
    fireEvent.change(field, { target: { value: "  мой сервер " } });
    expect(ok.disabled).toBe(false);
    fireEvent.submit(field.closest("form")!);
    await expect(p).resolves.toBe(true);
  });

  it("new options start with an empty field", () => {
    render(<ConfirmDialog />);
    void open({ title: "A?", typeToConfirm: "a" });
    fireEvent.change(screen.getByRole("textbox"), { target: { value: "a" } });
    void open({ title: "B?", typeToConfirm: "b" });
    expect((screen.getByRole("textbox") as HTMLInputElement).value).toBe("");
  });

  it.each([
    ["", undefined, true],
    ["x", "", true],
    ["  ABC ", "abc", true],
    ["ab", "abc", false],
  ])("confirmTextMatches(%j, %j) → %s", (typed, word, ok) => {
    expect(confirmTextMatches(typed, word)).toBe(ok);
  });
});
