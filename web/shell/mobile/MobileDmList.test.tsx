import { fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { initialChatData, useChatStore } from "@engine/chatStore";
import { useFriendsStore } from "@social/friendsStore";
import { useAuthStore } from "../session/session";
import { useSettingsStore } from "../settings/settings";
import { MobileDmList } from "./MobileDmList";

beforeEach(() => {
  vi.spyOn(globalThis, "fetch").mockRejectedValue(new TypeError("offline"));
  useChatStore.setState({ ...initialChatData(), view: "dms" });
  useFriendsStore.setState({ friends: [], incoming: [], outgoing: [], loaded: true });
  useAuthStore.setState({ userId: "me" });
  useSettingsStore.setState({ channelNotify: {} });
});

const rows = () =>
  [...document.querySelectorAll<HTMLElement>(".tv-mdm-list .tv-mdm-row")].map(
    (r) => `${r.dataset["dm"]}:${r.querySelector(".tv-nbadge")?.textContent ?? ""}`,
  );

describe("MobileDmList", () => {
  it("empty: the friends row and the empty text", () => {
    render(<MobileDmList />);
    screen.getByText("Список друзей и добавление по нику");
    screen.getByText("Пока нет диалогов. Нажмите «Написать» и найдите друга по нику.");
  });

  it("waiting requests show on the friends row", () => {
    useFriendsStore.setState({ incoming: [{ user: { id: "a" } }, { user: { id: "b" } }] });
    render(<MobileDmList />);
    screen.getByText("Заявки в друзья: 2");
  });

  it("DMs by mentions, then unread; a DM set to none is dimmed and shows only its mention", () => {
    useChatStore.setState({
      dms: [
        { id: "quiet", member_ids: ["me", "u1"] },
        { id: "muted", member_ids: ["me", "u2"] },
        { id: "busy", member_ids: ["me", "u3"] },
        { id: "group", member_ids: ["me", "u1", "u2"], last_message_preview: "всем привет" },
      ],
      unreadByChannel: { muted: 5, busy: 150, group: 1 },
      mentionsByChannel: { muted: 1 },
      users: { u1: { id: "u1", display_name: "Борис" } },
    });
    useSettingsStore.setState({ channelNotify: { muted: "none" } });
    render(<MobileDmList />);
    expect(rows()).toEqual(["muted:@1", "busy:99+", "group:1", "quiet:"]);
    const muted = document.querySelector<HTMLElement>('[data-dm="muted"]')!;
    expect(muted.classList.contains("tv-mdm-muted")).toBe(true);
    screen.getByText("всем привет");
    fireEvent.click(screen.getByText("Борис"));
    expect(useChatStore.getState().selectedDmId).toBe("quiet");
  });
});
