import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { SearchDialog } from "@chat/SearchDialog";
import { initialChatData, useChatStore } from "@engine/chatStore";
import { GlobalDialogHost } from "@settings/GlobalDialogHost";
import { SettingsModal } from "@settings/SettingsModal";
import { openBugReport, openSupportChat, useSupportStore } from "@settings/support";
import { ProfileDialog } from "@social/ProfileDialog";
import { confirmDialog, useConfirmStore } from "./confirm";
import { pushEscapeLayer } from "./escape";
import { useUserMenuStore } from "../navigation/layoutStores";
import { MoreSheet } from "../mobile/MoreSheet";
import { useSettingsStore, defaultSettings } from "../settings/settings";

// The always-mounted dialogs as the main layout places them.
function Dialogs() {
  const profile = useChatStore((s) => s.profileUserId);
  return (
    <>
      <SettingsModal />
      <SearchDialog />
      <MoreSheet bottom="0px" />
      {profile && (
        <ProfileDialog
          userId={profile}
          onClose={() => useChatStore.getState().setProfileUserId(null)}
        />
      )}
      <GlobalDialogHost />
    </>
  );
}

interface DialogCase {
  name: string;
  open(): void;
  isOpen(): boolean;
}

const settings: DialogCase = {
  name: "settings",
  open: () => useChatStore.getState().setShowSettings(true),
  isOpen: () => useChatStore.getState().showSettings,
};
const search: DialogCase = {
  name: "search",
  open: () => useChatStore.getState().setShowSearch(true),
  isOpen: () => useChatStore.getState().showSearch,
};

const CASES: DialogCase[] = [
  settings,
  search,
  {
    name: "profile",
    open: () => useChatStore.getState().setProfileUserId("u2"),
    isOpen: () => useChatStore.getState().profileUserId !== null,
  },
  {
    name: "support chat",
    open: openSupportChat,
    isOpen: () => useSupportStore.getState().supportChat,
  },
  {
    name: "bug report",
    open: openBugReport,
    isOpen: () => useSupportStore.getState().bugReport,
  },
  {
    name: "More sheet",
    open: () => useUserMenuStore.setState({ open: true }),
    isOpen: () => useUserMenuStore.getState().open,
  },
];

const escape = () => act(() => void fireEvent.keyDown(window, { key: "Escape" }));
const confirmOpen = () => useConfirmStore.getState().opts !== null;

beforeEach(() => {
  useChatStore.setState({
    ...initialChatData(),
    users: { u2: { id: "u2", username: "friend", display_name: "Друг" } },
  });
  useSettingsStore.setState(defaultSettings());
  useSupportStore.setState({ bugReport: false, supportChat: false });
  useUserMenuStore.setState({ open: false });
});

afterEach(() => {
  useConfirmStore.setState({ opts: null, resolve: null });
});

describe("Escape closes one dialog at a time", () => {
  it.each(CASES.map((c) => [c.name, c] as const))(
    "%s over another dialog, with a confirmation on top",
    async (_, dialog) => {
      const below = dialog === settings ? search : settings;
      render(<Dialogs />);
      act(() => below.open());
      act(() => dialog.open());
      expect([below.isOpen(), dialog.isOpen()]).toEqual([true, true]);

      let answer: Promise<boolean> | undefined;
      act(() => void (answer = confirmDialog({ title: "Точно?" })));
      await screen.findByRole("dialog", { name: "Точно?" });
      escape();
      await expect(answer).resolves.toBe(false);
      expect([confirmOpen(), dialog.isOpen(), below.isOpen()]).toEqual([false, true, true]);

      escape();
      expect([dialog.isOpen(), below.isOpen()]).toEqual([false, true]);
      escape();
      expect(below.isOpen()).toBe(false);
    },
  );

  it("a control that used the key itself keeps it", () => {
    let closed = 0;
    const off = pushEscapeLayer(() => closed++);
    const picker = (e: KeyboardEvent) => e.preventDefault();
    window.addEventListener("keydown", picker, { capture: true });
    fireEvent.keyDown(window, { key: "Escape" });
    window.removeEventListener("keydown", picker, { capture: true });
    fireEvent.keyDown(window, { key: "Escape" });
    off();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(closed).toBe(1);
  });
});
