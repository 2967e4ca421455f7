import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { flush, installFakeIpc, removeFakeIpc } from "@framework/testing/fakeIpc";
import { useSettingsStore } from "@shell/settings/settings";
import { warmUpOnAskTyping } from "./startup";

// Loaded once up front, so that a call made in one case cannot land in the next.
beforeAll(async () => {
  await import("@framework/core");
});

afterEach(() => {
  removeFakeIpc();
  localStorage.clear();
});

describe("warmUpOnAskTyping", () => {
  it.each([
    {
      name: "the text starts to match",
      mode: "local",
      prev: "!tovri",
      next: "!tovrin",
      starts: true,
    },
    {
      name: "it matched already",
      mode: "local",
      prev: "!tovrin",
      next: "!tovrin к",
      starts: false,
    },
    {
      name: "no word boundary yet",
      mode: "local",
      prev: "!tovri",
      next: "!tovrinx",
      starts: false,
    },
    { name: "the server mode", mode: "server", prev: "", next: "!tovrin ", starts: false },
    { name: "the mode unset", mode: undefined, prev: "", next: "!tovrin ", starts: false },
    {
      name: "the assistant off",
      mode: "local",
      prev: "",
      next: "!tovrin",
      off: true,
      starts: false,
    },
  ] as const)("$name", async ({ mode, prev, next, starts, ...rest }) => {
    useSettingsStore.setState({ aiMode: mode, tovrinAgentPath: "/agent" });
    if ("off" in rest) localStorage.setItem("tv-tovrin-ask", "0");
    const ipc = installFakeIpc(() => ({
      ok: { state: "starting", message: "", agent_dir: "/agent" },
    }));
    warmUpOnAskTyping(prev, next);
    await flush();
    await new Promise((r) => setTimeout(r, 0));
    await vi.waitFor(() =>
      expect(ipc.calls.map((c) => [c.cmd, c.args])).toEqual(
        starts ? [["tovrin_llm_status", { agentDir: "/agent", start: true }]] : [],
      ),
    );
  });
});
