import { createElement, useState } from "react";
import { createEvent, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { PASTE_BLOCKED_TEXT } from "./constants";
import { blockPasteProps, passwordsDiffer } from "./passwordForm";

describe("passwordsDiffer", () => {
  it.each([
    ["secret", "", false],
    ["", "", false],
    ["secret", "secret", false],
    ["secret", "secreT", true],
    ["secret", "secret ", true],
    ["", "x", true],
  ])("%j and %j: %s", (password, confirmation, differ) => {
    expect(passwordsDiffer(password, confirmation)).toBe(differ);
  });
});

function Field() {
  const [value, setValue] = useState("");
  const [blocked, setBlocked] = useState("");
  return createElement(
    "div",
    null,
    createElement("input", {
      "aria-label": "pw",
      value,
      onChange: (e: { target: { value: string } }) => setValue(e.target.value),
      ...blockPasteProps(setBlocked),
    }),
    createElement("output", null, blocked),
  );
}

describe("blockPasteProps", () => {
  it.each(["paste", "drop"] as const)("a %s inserts nothing and reports the text", (kind) => {
    render(createElement(Field));
    const input = screen.getByLabelText("pw") as HTMLInputElement;
    expect(input.dataset.nopaste).toBe("1");
    const event = kind === "paste" ? createEvent.paste(input) : createEvent.drop(input);
    fireEvent(input, event);
    expect(event.defaultPrevented).toBe(true);
    expect(input.value).toBe("");
    expect(screen.getByRole("status").textContent).toBe(PASTE_BLOCKED_TEXT);
  });
});
