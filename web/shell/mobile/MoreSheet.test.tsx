import { fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { initialChatData, useChatStore } from "@engine/chatStore";
import { useSupportStore } from "@settings/support";
import { useDiscover } from "../navigation/discover";
import { useHub } from "../navigation/hub";
import { useHomeTabStore, useSettingsNavStore, useUserMenuStore } from "../navigation/layoutStores";
import { useMobileUi } from "../platform/platform";
import { useAuthStore } from "../session/session";
import { MoreSheet } from "./MoreSheet";

beforeEach(() => {
  vi.spyOn(globalThis, "fetch").mockRejectedValue(new TypeError("offline"));
  useChatStore.setState({ ...initialChatData() });
  useUserMenuStore.setState({ open: true });
  useMobileUi.setState({ drawer: true });
  useHub.setState({ page: null });
  useDiscover.setState({ open: false });
  useAuthStore.setState({ userId: null, user: null });
});

const labels = () =>
  [...document.querySelectorAll(".tv-narrow-item")].map(
    (b) => b.firstElementChild?.nextSibling?.firstChild?.textContent,
  );

describe("MoreSheet", () => {
  it("lists the sections; 'Боты сервера' only with a guild in the guild view", () => {
    const { rerender } = render(<MoreSheet bottom="56px" />);
    expect(screen.getAllByRole("heading").map((h) => h.textContent)).toEqual([
      "Серверы",
      "Развлечения",
      "Оформление и покупки",
      "Для создателей",
      "Приложение",
    ]);
    expect(labels()).not.toContain("Боты сервера");
    useChatStore.setState({ view: "guild", selectedGuildId: "g1" });
    rerender(<MoreSheet bottom="56px" />);
    expect(labels()).toContain("Боты сервера");
    fireEvent.click(screen.getByText("Боты сервера"));
    expect(useChatStore.getState()).toMatchObject({
      showServerSettings: true,
      serverSettingsTab: "bots",
    });
  });

  it("an unknown own user shows '?' and 'Мой профиль'", () => {
    render(<MoreSheet bottom="56px" />);
    screen.getByText("?");
    expect(document.querySelector(".tv-more-me-name")?.textContent).toBe("Мой профиль");
  });

  it("the own user's display name, and a tap opens the own profile", () => {
    useAuthStore.setState({
      userId: "1001",
      user: { id: "1001", username: "demo", display_name: "Демо" },
    });
    render(<MoreSheet bottom="56px" />);
    expect(document.querySelector(".tv-more-me-name")?.textContent).toBe("Демо");
    fireEvent.click(document.querySelector(".tv-more-me")!);
    expect(useChatStore.getState().profileUserId).toBe("1001");
    expect(useUserMenuStore.getState().open).toBe(false);
  });

  it.each([
    ["Игры и поиск тимы", () => expect(useHub.getState().page).toBe("lfg")],
    ["Обзор серверов", () => expect(useDiscover.getState().open).toBe(true)],
    [
      "Что нового",
      () =>
        expect([useHub.getState().page, useHomeTabStore.getState().tab]).toEqual(["home", "news"]),
    ],
    ["Помощь", () => expect(useHomeTabStore.getState().tab).toBe("help")],
    [
      "ИИ · Tovrin",
      () =>
        expect(useSettingsNavStore.getState()).toEqual({ section: "tovrin-settings", group: "ai" }),
    ],
    [
      "API и серверы",
      () =>
        expect(useSettingsNavStore.getState()).toEqual({
          section: "dev-api-settings",
          group: "advanced",
        }),
    ],
    [
      "Настройки",
      () => expect(useSettingsNavStore.getState()).toMatchObject({ section: null, group: "basic" }),
    ],
    ["Поддержка", () => expect(useSupportStore.getState().supportChat).toBe(true)],
    ["Сообщить об ошибке", () => expect(useSupportStore.getState().bugReport).toBe(true)],
    ["Конструктор сообщества", () => expect(useChatStore.getState().showJoinModal).toBe(true)],
  ])("'%s' closes the sheet and the drawer, then acts", (label, check) => {
    render(<MoreSheet bottom="56px" />);
    fireEvent.click(screen.getByText(label));
    expect(useUserMenuStore.getState().open).toBe(false);
    expect(useMobileUi.getState().drawer).toBe(false);
    check();
  });

  it("marks the hub page being shown", () => {
    useHub.setState({ page: "agents" });
    render(<MoreSheet bottom="56px" />);
    expect(screen.getByText("ИИ-агенты").closest("button")?.getAttribute("aria-current")).toBe(
      "page",
    );
    expect(
      screen.getByText("Игры и поиск тимы").closest("button")?.getAttribute("aria-current"),
    ).toBeNull();
  });
});
