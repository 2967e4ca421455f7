import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { initialChatData, useChatStore } from "@engine/chatStore";
import { playMessageChime } from "@voice/sounds";
import {
  dndLabel,
  installNotificationFocusHook,
  isDndActive,
  loadPushPrefs,
  mentionKind,
  notificationLevel,
  notifyIncomingMessage,
  setChannelNotify,
  setDesktopNotificationsEnabled,
  setDnd,
  browserDeniedText,
  type IncomingMessage,
} from "./notifications";
import { SERVICE_WEB_HOST } from "../settings/serviceSite";
import { defaultSettings, useSettingsStore } from "../settings/settings";

vi.mock("@voice/sounds", () => ({
  playMessageChime: vi.fn(() => true),
  playSound: vi.fn(async () => undefined),
  playRingTone: vi.fn(),
  playStreamStart: vi.fn(),
  resetChimeThrottle: vi.fn(),
}));

class FakeNotification {
  static permission: NotificationPermission = "granted";
  static shown: FakeNotification[] = [];
  static requestPermission = vi.fn(async () => FakeNotification.permission);
  onclick: (() => void) | null = null;
  constructor(
    readonly title: string,
    readonly options: NotificationOptions,
  ) {
    FakeNotification.shown.push(this);
  }
  close() {}
}

function setFocus(focused: boolean) {
  vi.spyOn(document, "hasFocus").mockReturnValue(focused);
}

const ME = { id: "me", username: "anna", displayName: "Анна Ли" };

beforeEach(() => {
  FakeNotification.shown = [];
  FakeNotification.permission = "granted";
  vi.stubGlobal("Notification", FakeNotification);
  useSettingsStore.setState(defaultSettings());
  useChatStore.setState({
    ...initialChatData(),
    guilds: [{ id: "g1", name: "Клуб" }],
    readyGuilds: {
      g1: { id: "g1", name: "Клуб", channels: [{ id: "c1", name: "общий", type: "text" }] },
    },
    dms: [{ id: "d1", member_ids: ["me", "u2"] }],
    users: { u2: { id: "u2", username: "boris", display_name: "Борис" } },
  });
  vi.mocked(playMessageChime).mockClear();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("mentionKind", () => {
  it.each<[string, string, ReturnType<typeof mentionKind>]>([
    ["no at sign", "привет anna", null],
    ["the id form", "смотри <@me>", "direct"],
    ["the user name, any case", "@ANNA глянь", "direct"],
    ["the display name with a blank in it", "эй @анна ли!", "direct"],
    ["a name at the very start", "@anna", "direct"],
    ["a name after a letter, as in an e-mail address, is no mention", "пиши на x@anna.ru", null],
    ["a name after a Cyrillic letter", "пиши на я@anna", null],
    ["a name after punctuation", "(@anna)", "direct"],
    ["a longer name is another user", "@annabel привет", null],
    ["a double at sign", "@@anna", null],
    ["here is everyone", "@here все сюда", "everyone"],
    ["everyone", "@Everyone", "everyone"],
    ["все", "@все на созвон", "everyone"],
    ["another user", "@boris привет", null],
    ["an underscore after the name", "@anna_x", null],
  ])("%s", (_, text, want) => {
    expect(mentionKind(text, ME)).toBe(want);
  });

  it("a one-character name never matches", () => {
    expect(mentionKind("@a привет", { id: "x", username: "a", displayName: " a " })).toBeNull();
  });
});

describe("do-not-disturb", () => {
  const now = new Date(2026, 5, 10, 12, 0).getTime();
  it.each<[number, boolean]>([
    [0, false],
    [1, false],
    [-1, true],
    [now / 1000 + 60, true],
    [now / 1000 - 60, false],
  ])("until %s is active: %s", (until, want) => {
    expect(isDndActive(until, now)).toBe(want);
  });

  it.each<[string, number, string]>([
    ["off", 0, ""],
    ["past", 1, ""],
    ["until turned off", -1, "Не беспокоить"],
    ["the same day", new Date(2026, 5, 10, 14, 5).getTime() / 1000, "Не беспокоить до 14:05"],
    [
      "another day",
      new Date(2026, 5, 11, 9, 30).getTime() / 1000,
      "Не беспокоить до 11.06.2026 09:30",
    ],
  ])("label %s", (_, until, want) => {
    expect(dndLabel(until, now)).toBe(want);
  });

  it("setDnd stores the end first and keeps it when the server write fails", async () => {
    vi.useFakeTimers({ now: 1_700_000_000_000 });
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => new Response("{}", { status: 500 })),
    );
    await setDnd(3600);
    expect(useSettingsStore.getState().dndUntil).toBe(1_700_003_600);
    await setDnd(-1);
    expect(useSettingsStore.getState().dndUntil).toBe(-1);
    await setDnd(0);
    expect(useSettingsStore.getState().dndUntil).toBe(0);
    const bodies = vi.mocked(fetch).mock.calls.map((c) => JSON.parse(String(c[1]?.body)));
    expect(bodies).toEqual([{ dnd_until: 1_700_003_600 }, { dnd_until: -1 }, { dnd_until: 0 }]);
  });

  it.each<[string, unknown, Partial<{ dndUntil: number; soundsMuted: boolean }>]>([
    ["both fields", { dnd_until: 123, sounds_muted: true }, { dndUntil: 123, soundsMuted: true }],
    ["an empty end and no sounds field", { dnd_until: null }, { dndUntil: 0, soundsMuted: false }],
  ])("loadPushPrefs: %s", async (_, answer, want) => {
    useSettingsStore.setState({ dndUntil: 55 });
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => new Response(JSON.stringify(answer))),
    );
    await loadPushPrefs();
    expect(useSettingsStore.getState()).toMatchObject(want);
  });

  it("loadPushPrefs leaves the settings alone when it fails", async () => {
    useSettingsStore.setState({ dndUntil: 55, soundsMuted: true });
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => new Response("no", { status: 503 })),
    );
    await loadPushPrefs();
    expect(useSettingsStore.getState()).toMatchObject({ dndUntil: 55, soundsMuted: true });
  });
});

describe("notification levels", () => {
  it("the conversation's level, else the guild's, else all; all is stored as absence", () => {
    useSettingsStore.setState({ guildNotify: { g1: "mentions" } });
    expect(notificationLevel("c1", "g1")).toBe("mentions");
    expect(notificationLevel("c1", null)).toBe("all");
    setChannelNotify("c1", "none");
    expect(notificationLevel("c1", "g1")).toBe("none");
    setChannelNotify("c1", "all");
    expect(useSettingsStore.getState().channelNotify).toEqual({});
  });
});

interface Case {
  name: string;
  m: Partial<IncomingMessage>;
  screen?: { view: "guild" | "dms"; selectedChannelId?: string; selectedDmId?: string };
  focused: boolean;
  settings?: Partial<ReturnType<typeof defaultSettings>>;
  sound: boolean;
  popup: boolean;
}

const guildMsg: Partial<IncomingMessage> = {
  ch: "c1",
  guildId: "g1",
  author: "u2",
  text: "привет",
};
const dmMsg: Partial<IncomingMessage> = { ch: "d1", guildId: null, author: "u2", text: "привет" };

describe("notifyIncomingMessage decides", () => {
  it.each<Case>([
    {
      name: "do-not-disturb: nothing",
      m: dmMsg,
      focused: false,
      settings: { dndUntil: -1 },
      sound: false,
      popup: false,
    },
    { name: "a DM in the background", m: dmMsg, focused: false, sound: true, popup: true },
    {
      name: "the DM on screen and focused: nothing",
      m: dmMsg,
      screen: { view: "dms", selectedDmId: "d1" },
      focused: true,
      sound: false,
      popup: false,
    },
    {
      name: "the DM on screen but not focused",
      m: dmMsg,
      screen: { view: "dms", selectedDmId: "d1" },
      focused: false,
      sound: true,
      popup: true,
    },
    {
      name: "focused on another channel: sound, no pop-up",
      m: guildMsg,
      screen: { view: "guild", selectedChannelId: "c9" },
      focused: true,
      sound: true,
      popup: false,
    },
    {
      name: "a DM at level none with the own id mentioned",
      m: { ...dmMsg, text: "<@me> ау", mention: "direct" },
      focused: false,
      settings: { channelNotify: { d1: "none" } },
      sound: true,
      popup: true,
    },
    {
      name: "a DM at level none without a mention",
      m: dmMsg,
      focused: false,
      settings: { channelNotify: { d1: "none" } },
      sound: false,
      popup: false,
    },
    {
      name: "a guild channel at mentions: @here notifies",
      m: { ...guildMsg, mention: "everyone" },
      focused: false,
      settings: { guildNotify: { g1: "mentions" } },
      sound: true,
      popup: true,
    },
    {
      name: "a guild channel at mentions: plain text does not",
      m: guildMsg,
      focused: false,
      settings: { guildNotify: { g1: "mentions" } },
      sound: false,
      popup: false,
    },
    {
      name: "a guild channel at none: a direct mention still notifies",
      m: { ...guildMsg, mention: "direct" },
      focused: false,
      settings: { channelNotify: { c1: "none" } },
      sound: true,
      popup: true,
    },
    {
      name: "sounds muted: the pop-up only",
      m: dmMsg,
      focused: false,
      settings: { soundsMuted: true },
      sound: false,
      popup: true,
    },
    {
      name: "the chime switched off: the pop-up only",
      m: dmMsg,
      focused: false,
      settings: { mentionSound: false },
      sound: false,
      popup: true,
    },
    {
      name: "pop-ups switched off: the sound only",
      m: dmMsg,
      focused: false,
      settings: { desktopNotifications: false },
      sound: true,
      popup: false,
    },
  ])("$name", async ({ m, screen, focused, settings, sound, popup }) => {
    if (settings) useSettingsStore.setState(settings);
    if (screen) useChatStore.setState(screen);
    setFocus(focused);
    notifyIncomingMessage({ ch: "", guildId: null, author: "", text: "", mention: null, ...m });
    await Promise.resolve();
    expect(vi.mocked(playMessageChime).mock.calls.length > 0).toBe(sound);
    expect(FakeNotification.shown.length > 0).toBe(popup);
  });

  it("a mention chimes the mention variant", () => {
    setFocus(false);
    notifyIncomingMessage({ ...(dmMsg as IncomingMessage), mention: "direct" });
    expect(playMessageChime).toHaveBeenCalledWith(true);
  });
});

describe("the notification's text", () => {
  const show = async (m: Partial<IncomingMessage>) => {
    setFocus(false);
    notifyIncomingMessage({ ch: "", guildId: null, author: "u2", text: "", mention: null, ...m });
    await Promise.resolve();
    return FakeNotification.shown.at(-1)!;
  };

  it.each<[string, Partial<IncomingMessage>, string]>([
    ["a DM: the author's name", dmMsg, "Борис"],
    ["a guild message: guild and channel", guildMsg, "Борис · Клуб #общий"],
    ["a mention", { ...guildMsg, mention: "everyone" }, "Борис упомянул(а) вас · Клуб #общий"],
    ["an unknown author: the id's start", { ...dmMsg, author: "0123456789abc" }, "01234567"],
    ["an unknown guild", { ...guildMsg, ch: "c7", guildId: "g7" }, "Борис · сервер"],
  ])("title: %s", async (_, m, title) => {
    expect((await show(m)).title).toBe(title);
  });

  it.each<[string, string, string]>([
    ["161 characters are cut to 157 and …", "я".repeat(161), `${"я".repeat(157)}…`],
    ["160 characters stay whole", "я".repeat(160), "я".repeat(160)],
    ["an empty text is an attachment", "", "📎 вложение"],
  ])("body: %s", async (_, text, body) => {
    expect((await show({ ...dmMsg, text })).options.body).toBe(body);
  });

  it("carries the conversation as its tag and stays silent while sounds are muted", async () => {
    useSettingsStore.setState({ soundsMuted: true });
    const n = await show(dmMsg);
    expect(n.options).toMatchObject({ tag: "d1", silent: true });
  });
});

describe("the focus hook", () => {
  it.each<[number, boolean]>([
    [19_000, true],
    [25_000, false],
  ])("focus %s ms after a notification opens it: %s", async (after, opens) => {
    vi.useFakeTimers({ now: 1_000_000 });
    installNotificationFocusHook();
    installNotificationFocusHook();
    setFocus(false);
    notifyIncomingMessage(dmMsg as IncomingMessage);
    vi.setSystemTime(1_000_000 + after);
    const selectDm = vi.fn(async (_id: string) => undefined);
    useChatStore.setState({ selectDm });
    window.dispatchEvent(new Event("focus"));
    await vi.runAllTimersAsync();
    expect(selectDm.mock.calls).toEqual(opens ? [["d1"]] : []);
    // The cell is taken: a second focus opens nothing more.
    window.dispatchEvent(new Event("focus"));
    await vi.runAllTimersAsync();
    expect(selectDm).toHaveBeenCalledTimes(opens ? 1 : 0);
  });
});

describe("setDesktopNotificationsEnabled", () => {
  it("refused in the browser: explains and keeps the setting on", async () => {
    FakeNotification.permission = "denied";
    expect(await setDesktopNotificationsEnabled(true)).toBe(browserDeniedText(SERVICE_WEB_HOST));
    expect(useSettingsStore.getState().desktopNotifications).toBe(true);
  });

  it("off needs no permission", async () => {
    FakeNotification.permission = "denied";
    expect(await setDesktopNotificationsEnabled(false)).toBeNull();
    expect(useSettingsStore.getState().desktopNotifications).toBe(false);
  });
});
