import { act, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { OVERLAY_CHANNEL, resetOverlayChannelForTests } from "./overlayChannel";
import { buildOverlayState, type OverlayInput, type OverlayState } from "./overlayState";
import { OverlayRoot } from "./OverlayRoot";

const peers: BroadcastChannel[] = [];
function mainWindow() {
  const ch = new BroadcastChannel(OVERLAY_CHANNEL);
  peers.push(ch);
  const hellos: unknown[] = [];
  ch.onmessage = (e) => {
    if ((e.data as { event: string }).event === "tv-overlay-hello") hellos.push(e.data);
  };
  return {
    hellos,
    publish: async (state: OverlayState) => {
      ch.postMessage({ event: "tv-overlay-state", payload: state });
      await act(() => new Promise((r) => setTimeout(r, 20)));
    },
  };
}

afterEach(() => {
  for (const ch of peers.splice(0)) ch.close();
  resetOverlayChannelForTests();
  vi.useRealTimers();
});

const input: OverlayInput = {
  channelName: "Рейд",
  inVoice: true,
  me: "self-id",
  meName: "Я",
  selfSpeaking: true,
  muted: false,
  deafened: false,
  peers: ["u1", "u2"],
  speaking: {},
  names: { u1: "Анна Белова" },
  remoteMuted: { u1: { muted: true, deafened: true }, u2: { muted: true } },
  corner: "top-right",
  avatars: { u2: "https://cdn.test/u2.png" },
};

describe("OverlayRoot", () => {
  it("marks the document transparent and says hello at once and every 5 s", async () => {
    const main = mainWindow();
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const { unmount } = render(<OverlayRoot />);
    expect(document.documentElement.classList.contains("tv-overlay")).toBe(true);
    await vi.waitFor(() => expect(main.hellos).toHaveLength(1));
    vi.advanceTimersByTime(10_000);
    await vi.waitFor(() => expect(main.hellos).toHaveLength(3));
    unmount();
    vi.advanceTimersByTime(10_000);
    await new Promise((r) => setTimeout(r, 20));
    expect(main.hellos).toHaveLength(3);
    expect(main.hellos[0]).toEqual({ event: "tv-overlay-hello", payload: {} });
  });

  it("shows nothing before the first state, then the room and its members", async () => {
    const main = mainWindow();
    const { container } = render(<OverlayRoot />);
    expect(container.querySelector("[data-testid=overlay-card]")).toBeNull();
    expect((container.firstChild as HTMLElement).dataset["corner"]).toBe("top-left");

    await main.publish(buildOverlayState(input));
    expect((container.firstChild as HTMLElement).dataset["corner"]).toBe("top-right");
    screen.getByText("Рейд");
    expect(container.querySelector(".tv-ov-count")?.textContent).toBe("3");
    const lines = [...container.querySelectorAll<HTMLElement>(".tv-ov-member")];
    expect(lines.map((l) => l.dataset["member"])).toEqual(["self-id", "u1", "u2"]);
    expect(lines[0]!.textContent).toBe("ЯЯвы");
    expect(lines[0]!.classList.contains("tv-ov-member-speaking")).toBe(true);
    // Muted and deafened shows only the deafened marker.
    expect(lines[1]!.querySelector("[title]")?.getAttribute("title")).toBe("Звук выключен");
    expect(lines[1]!.textContent).toBe("АБАнна Белова🔇");
    expect(lines[2]!.querySelector("img")?.getAttribute("src")).toBe("https://cdn.test/u2.png");
    expect(lines[2]!.querySelector("[title]")?.getAttribute("title")).toBe("Микрофон выключен");
  });

  it("not in voice shows only the hint; the last state wins", async () => {
    const main = mainWindow();
    const { container } = render(<OverlayRoot />);
    await main.publish({
      ...buildOverlayState({ ...input, inVoice: false }),
      hint: "Оверлей Tovrin Vyre включён · зайдите в голосовой канал · Shift+F10 — скрыть",
    });
    expect(container.querySelector("[data-testid=overlay-card]")).toBeNull();
    screen.getByText(/зайдите в голосовой канал/);
    await main.publish(buildOverlayState({ ...input, inVoice: false, corner: "bottom-left" }));
    expect(container.querySelector("[data-testid=overlay-hint]")).toBeNull();
    expect((container.firstChild as HTMLElement).dataset["corner"]).toBe("bottom-left");
  });
});
