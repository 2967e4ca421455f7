import { describe, expect, it } from "vitest";
import { ASK_COMMAND_RE } from "./texts";

describe("ASK_COMMAND_RE", () => {
  it.each([
    { text: "!tovrin привет", match: true, rest: "привет" },
    { text: "!TOVRIN привет", match: true, rest: "привет" },
    { text: "!Tovrin", match: true, rest: "" },
    { text: "!tovrin   \n  два", match: true, rest: "два" },
    { text: "!tovrin, как дела", match: true, rest: ", как дела" },
    { text: "!tovrin?", match: true, rest: "?" },
    { text: "!tovrinx вопрос", match: false },
    { text: "!tovrin2", match: false },
    { text: "!tovrin_bot", match: false },
    { text: " !tovrin вопрос", match: false },
    { text: "скажи !tovrin", match: false },
    { text: "!tovri", match: false },
  ])("$text", ({ text, match, rest }) => {
    expect(ASK_COMMAND_RE.test(text)).toBe(match);
    if (match) expect(text.replace(ASK_COMMAND_RE, "")).toBe(rest);
  });
});
