import { beforeEach, describe, expect, it, vi } from "vitest";
import { initialChatData, useChatStore } from "@engine/chatStore";
import { initialVoiceData, useVoiceStore } from "@voice/voiceStore";
import {
  CALL_MODE_KEY,
  callTileKey,
  isShowingVoiceChat,
  openCallView,
  openVoiceChannelChat,
  readCallMode,
  setCallViewMode,
  useCallViewStore,
  type CallMode,
} from "./callView";
import { useSelfSharePreviewStore } from "./layoutStores";
import { useMobileLayout } from "../platform/platform";
import { useAuthStore } from "../session/session";

const channels = [
  { id: "t1", name: "общий", type: "text" },
  { id: "v1", name: "Голос", type: "voice" },
];

beforeEach(() => {
  vi.stubGlobal(
    "fetch",
    vi.fn(async () => new Response("[]")),
  );
  localStorage.clear();
  useMobileLayout.setState({ mobile: false });
  useAuthStore.setState({ userId: "me" });
  useChatStore.setState({
    ...initialChatData(),
    guilds: [{ id: "g1", name: "Клуб" }],
    readyGuilds: { g1: { id: "g1", name: "Клуб", channels } },
    selectedGuildId: "g1",
    channels,
    selectedChannelId: "t1",
  });
  useVoiceStore.setState({ ...initialVoiceData(), channelId: "v1", channelName: "Голос" });
  useCallViewStore.setState({ open: false, focus: null, layout: "call", mode: "call" });
});

const view = () => useCallViewStore.getState();
const chat = () => useChatStore.getState();

describe("isShowingVoiceChat", () => {
  it.each<[string, Partial<ReturnType<typeof chat>>, string | null, boolean]>([
    ["no channel", {}, null, false],
    ["the voice channel's chat", { view: "guild", selectedChannelId: "v1" }, "v1", true],
    ["another channel", { view: "guild", selectedChannelId: "t1" }, "v1", false],
    [
      "the friends page covers it",
      { view: "guild", selectedChannelId: "v1", friendsOpen: true },
      "v1",
      false,
    ],
    ["a call room's DM", { view: "dms", selectedDmId: "d1" }, "call:d1", true],
    [
      "a call room seen from the guild view",
      { view: "guild", selectedDmId: "d1" },
      "call:d1",
      false,
    ],
  ])("%s", (_, state, id, want) => {
    expect(isShowingVoiceChat({ ...initialChatData(), ...state }, id)).toBe(want);
  });
});

describe("the call view's mode", () => {
  it.each<[string | null, CallMode]>([
    ["split", "split"],
    ["chat", "chat"],
    ["call", "call"],
    ["full", "call"],
    [null, "call"],
  ])("stored %s reads as %s", (stored, want) => {
    if (stored !== null) localStorage.setItem(CALL_MODE_KEY, stored);
    expect(readCallMode()).toBe(want);
  });

  it("the chat mode shows the voice channel's chat and keeps the view closed", async () => {
    useCallViewStore.setState({ mode: "chat" });
    await openCallView();
    expect(view().open).toBe(false);
    expect(chat().selectedChannelId).toBe("v1");
  });

  it("on a narrow screen the stored chat mode opens the full call view", async () => {
    useMobileLayout.setState({ mobile: true });
    useCallViewStore.setState({ mode: "chat" });
    await openCallView();
    expect(view()).toMatchObject({ open: true, layout: "call" });
    expect(chat().selectedChannelId).toBe("t1");
  });

  it("the split mode opens beside the voice channel's chat", async () => {
    useCallViewStore.setState({ mode: "split" });
    await openCallView("u:x");
    expect(view()).toMatchObject({ open: true, layout: "split", focus: "u:x" });
    expect(chat().selectedChannelId).toBe("v1");
  });

  it("setCallViewMode stores the mode", async () => {
    await setCallViewMode("split");
    expect(localStorage.getItem(CALL_MODE_KEY)).toBe("split");
    expect(view()).toMatchObject({ open: true, layout: "split", mode: "split" });
    await setCallViewMode("chat");
    expect(view()).toMatchObject({ open: false, mode: "chat" });
  });
});

describe("the chat store watcher", () => {
  it("another channel closes the split view; the voice channel's own chat keeps it", async () => {
    await setCallViewMode("split");
    await chat().selectChannel("v1");
    expect(view().open).toBe(true);
    await chat().selectChannel("t1");
    expect(view().open).toBe(false);
  });

  it("any navigation closes the full call view", async () => {
    await setCallViewMode("call");
    chat().setFriendsOpen(true);
    expect(view().open).toBe(false);
  });
});

describe("the voice store watcher", () => {
  it("viewing a tile opens the call view on it and is cleared right after", async () => {
    useVoiceStore.getState().set({ viewing: "self", viewingKind: "screen" });
    expect(view()).toMatchObject({ open: true, focus: "s:me" });
    await Promise.resolve();
    expect(useVoiceStore.getState().viewing).toBeNull();
  });

  it("leaving voice closes the view and drops its focus", async () => {
    await openCallView("u:x");
    useVoiceStore.getState().set({ channelId: null });
    expect(view()).toMatchObject({ open: false, focus: null });
  });

  it("a join that ends without a channel closes it too", () => {
    useVoiceStore.setState({ channelId: null, joining: true });
    useCallViewStore.setState({ open: true, focus: "u:x" });
    useVoiceStore.getState().set({ joining: false });
    expect(view()).toMatchObject({ open: false, focus: null });
  });

  it("the own share ending turns the preview off", () => {
    useVoiceStore.setState({ sharing: true });
    useSelfSharePreviewStore.setState({ preview: true });
    useVoiceStore.getState().set({ sharing: false });
    expect(useSelfSharePreviewStore.getState().preview).toBe(false);
  });
});

describe("openVoiceChannelChat", () => {
  it("inside the open full view it switches to the split view", async () => {
    await setCallViewMode("call");
    await openVoiceChannelChat("v1");
    expect(view()).toMatchObject({ open: true, layout: "split" });
    expect(chat().selectedChannelId).toBe("v1");
  });

  it("for a channel the user is not in it selects that chat and closes the view", async () => {
    await setCallViewMode("call");
    useChatStore.setState({
      channels: [...channels, { id: "v2", name: "Ещё", type: "voice" }],
      readyGuilds: {
        g1: {
          id: "g1",
          name: "Клуб",
          channels: [...channels, { id: "v2", name: "Ещё", type: "voice" }],
        },
      },
    });
    await openVoiceChannelChat("v2");
    expect(chat().selectedChannelId).toBe("v2");
    expect(view().open).toBe(false);
  });
});

describe("callTileKey", () => {
  it.each<[string, "screen" | "camera" | "voice", string | null, string]>([
    ["self", "screen", "me", "s:me"],
    ["self", "camera", null, "u:self"],
    ["u7", "voice", "me", "u:u7"],
  ])("%s %s → %s", (user, kind, own, want) => {
    expect(callTileKey(user, kind, own)).toBe(want);
  });
});
