import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { initialChatData, useChatStore } from "@engine/chatStore";
import { useSettingsNavStore } from "@shell/navigation/layoutStores";
import { defaultSettings, useSettingsStore, type AppSettings } from "@shell/settings/settings";
import { openSettingsSection } from "@shell/navigation/settingsNav";
import type * as Platform from "@shell/platform/platform";
import { APPEARANCE_STORAGE_KEY } from "./appearance";
import { SettingsModal, SHOWN_SECTIONS } from "./SettingsModal";

// The desktop shell, so that the window page and the global push-to-talk are there too.
vi.mock("@shell/platform/platform", async (importOriginal) => ({
  ...(await importOriginal<typeof Platform>()),
  isDesktopShell: () => true,
}));

const DEVICES = [
  { kind: "audioinput", deviceId: "default", label: "Default", groupId: "a" },
  { kind: "audioinput", deviceId: "mic-2", label: "USB mic", groupId: "a" },
  { kind: "audiooutput", deviceId: "spk-2", label: "Headset", groupId: "b" },
  { kind: "videoinput", deviceId: "cam-2", label: "", groupId: "c" },
];

const stored = (): AppSettings => useSettingsStore.getState();
const appearance = () => JSON.parse(localStorage.getItem(APPEARANCE_STORAGE_KEY) ?? "{}");

const control = (label: string) => screen.getByLabelText(label);
const click = (label: string) => fireEvent.click(control(label));
const choose = (label: string, value: string) =>
  fireEvent.change(control(label), { target: { value } });
const type = (label: string, value: string) =>
  fireEvent.change(control(label), { target: { value } });
const capture = (label: string, key: Partial<KeyboardEventInit>) => {
  fireEvent.click(control(label));
  fireEvent.keyDown(window, key);
};

interface FieldCase {
  name: string;
  section: string;
  seed?: Partial<AppSettings>;
  act(): unknown;
  read(): unknown;
  want: unknown;
}

const toggle = (
  section: string,
  label: string,
  field: keyof AppSettings,
  want: boolean,
): FieldCase => ({
  name: `${field}: "${label}"`,
  section,
  act: () => click(label),
  read: () => stored()[field],
  want,
});

const slider = (
  section: string,
  label: string,
  field: keyof AppSettings,
  value: number,
): FieldCase => ({
  name: `${field}: "${label}"`,
  section,
  act: () => choose(label, String(value)),
  read: () => stored()[field],
  want: value,
});

const text = (section: string, label: string, field: keyof AppSettings, value: string) => ({
  name: `${field}: "${label}"`,
  section,
  act: () => type(label, value),
  read: () => stored()[field],
  want: value,
});

// Every field a user chooses, through the control that edits it, into the stored settings.
const CASES: FieldCase[] = [
  toggle("push-settings", "Всплывающие уведомления", "desktopNotifications", false),
  toggle("push-settings", "Звук упоминаний и сообщений", "mentionSound", false),
  toggle("push-settings", "Звук начала трансляции", "streamStartSound", false),
  toggle("push-settings", "Выключить звук уведомлений на всех устройствах", "soundsMuted", true),
  {
    name: "voiceSpeed",
    section: "push-settings",
    act: () => choose("Скорость голосовых сообщений", "1.5"),
    read: () => stored().voiceSpeed,
    want: 1.5,
  },
  {
    name: "dndUntil: until switched off",
    section: "push-settings",
    act: () => fireEvent.click(screen.getByRole("button", { name: "Пока не выключу" })),
    read: () => stored().dndUntil,
    want: -1,
  },
  {
    name: "guildNotify: a guild's level",
    section: "push-settings",
    act: () => choose("Клуб", "mentions"),
    read: () => stored().guildNotify,
    want: { g1: "mentions" },
  },
  {
    name: "channelNotify: a channel's own level",
    section: "push-settings",
    seed: { channelNotify: { c1: "none" } },
    act: () => choose("# общий", "mentions"),
    read: () => stored().channelNotify,
    want: { c1: "mentions" },
  },
  slider("audio-settings", "Громкость сообщений", "messageVolume", 0.35),
  slider("audio-settings", "Громкость звонков", "callVolume", 0.5),
  slider("audio-settings", "Громкость видео и голосовых сообщений", "mediaVolume", 0.25),
  slider("audio-settings", "Усиление микрофона", "inputGain", 1.5),
  {
    name: "userVolumes: a participant's volume",
    section: "audio-settings",
    seed: { userVolumes: { u2: 1.2 } },
    act: () => choose("Друг", "1.75"),
    read: () => stored().userVolumes,
    want: { u2: 1.75 },
  },
  {
    name: "localMutes: a participant muted for me",
    section: "audio-settings",
    seed: { userVolumes: { u2: 1 } },
    act: () => click("Заглушён для меня"),
    read: () => stored().localMutes,
    want: { u2: true },
  },
  toggle("audio-settings", "Шумоподавление", "noiseSuppression", false),
  toggle("audio-settings", "Нейросетевое шумоподавление", "rnnoise", true),
  toggle("audio-settings", "Шумовой порог (тишина между фразами)", "noiseGate", true),
  toggle("audio-settings", "Эхоподавление", "echoCancellation", false),
  toggle("audio-settings", "Автоматическая регулировка усиления", "autoGainControl", false),
  toggle("audio-settings", "Реакции жестами на камеру", "gestureMemes", true),
  toggle("audio-settings", "Рация (говорить по нажатию клавиши)", "pttEnabled", true),
  toggle("audio-settings", "Рация работает и когда окно не в фокусе", "pttGlobal", true),
  {
    name: "pttKey: the pressed key's code",
    section: "audio-settings",
    act: () => capture("Клавиша рации", { key: "v", code: "KeyV" }),
    read: () => stored().pttKey,
    want: "KeyV",
  },
  {
    name: "audioInputId: a microphone of the device list",
    section: "devices-settings",
    act: async () => {
      await screen.findByRole("option", { name: "USB mic" });
      choose("Микрофон", "mic-2");
    },
    read: () => stored().audioInputId,
    want: "mic-2",
  },
  {
    name: "audioOutputId: speakers of the device list",
    section: "devices-settings",
    act: async () => {
      await screen.findByRole("option", { name: "Headset" });
      choose("Динамики", "spk-2");
    },
    read: () => stored().audioOutputId,
    want: "spk-2",
  },
  {
    name: "videoInputId: a camera without a name yet",
    section: "devices-settings",
    act: async () => {
      await screen.findByRole("option", { name: "Камера 1" });
      choose("Камера", "cam-2");
    },
    read: () => stored().videoInputId,
    want: "cam-2",
  },
  toggle("devices-settings", "Зеркалить своё видео", "mirrorSelfPreview", false),
  toggle("overlay-settings", "Показывать оверлей голосового канала", "overlayEnabled", false),
  {
    name: "overlayHotkey: the pressed shortcut",
    section: "overlay-settings",
    act: () =>
      capture("Сочетание клавиш оверлея", { key: "o", code: "KeyO", ctrlKey: true, altKey: true }),
    read: () => stored().overlayHotkey,
    want: "Ctrl+Alt+O",
  },
  {
    name: "overlayCorner",
    section: "overlay-settings",
    act: () => choose("Положение на экране", "bottom-left"),
    read: () => stored().overlayCorner,
    want: "bottom-left",
  },
  {
    name: "servers and apiBase: one server of one's own",
    section: "network-settings",
    act: async () => {
      type("Адреса серверов", "api.example.test/");
      fireEvent.click(screen.getByRole("button", { name: "Сохранить" }));
      await screen.findByTestId("servers-note");
    },
    read: () => [stored().servers, stored().apiBase],
    want: [["http://api.example.test"], "http://api.example.test"],
  },
  text("network-settings", "Адреса TURN", "turnUrls", "turn:turn.example.test:3478"),
  text("network-settings", "Имя пользователя TURN", "turnUsername", "anna"),
  text("network-settings", "Пароль TURN", "turnCredential", "s3cret"),
  toggle("window-settings", "Сворачивать в трей при закрытии", "closeToTray", false),
  toggle("window-settings", "Скрывать окно при показе экрана", "hideFromCapture", true),
  toggle("window-settings", "Запускать ботов серверов на этом устройстве", "botHost", false),
  {
    name: "aiMode",
    section: "tovrin-settings",
    act: () => click("Локальная модель на ПК"),
    read: () => stored().aiMode,
    want: "local",
  },
  {
    name: "tovrinAgentPath",
    section: "tovrin-settings",
    seed: { aiMode: "local" },
    act: () => type("Папка Tovrin (ostrel)", "/home/anna/ostrel"),
    read: () => stored().tovrinAgentPath,
    want: "/home/anna/ostrel",
  },
  {
    name: "tovrinAutostart",
    section: "tovrin-settings",
    seed: { aiMode: "local" },
    act: () => click("Запускать модель в фоне при старте"),
    read: () => stored().tovrinAutostart,
    want: false,
  },
  {
    name: "theme (stored look)",
    section: "appearance-settings",
    act: () => click("Полночь"),
    read: () => [appearance().theme, document.documentElement.dataset.theme],
    want: ["midnight", "midnight"],
  },
  {
    name: "custom accent colour (stored look)",
    section: "appearance-settings",
    act: () => choose("Акцент", "#ff00aa"),
    read: () => [
      appearance().colors,
      document.documentElement.style.getPropertyValue("--tv-accent"),
    ],
    want: [{ accent: "#ff00aa" }, "#ff00aa"],
  },
];

beforeEach(() => {
  localStorage.clear();
  delete document.documentElement.dataset.theme;
  document.documentElement.removeAttribute("style");
  useSettingsStore.setState(defaultSettings());
  useSettingsStore.setState({
    aiMode: undefined,
    tovrinAutostart: undefined,
    botHost: undefined,
    streamStartSound: undefined,
    voiceSpeed: undefined,
  });
  useSettingsNavStore.setState({ section: null, group: null });
  useChatStore.setState({
    ...initialChatData(),
    guilds: [{ id: "g1", name: "Клуб" }],
    readyGuilds: { g1: { id: "g1", name: "Клуб", channels: [{ id: "c1", name: "общий" }] } },
    users: { u2: { id: "u2", username: "friend", display_name: "Друг" } },
  });
  Object.defineProperty(navigator, "mediaDevices", {
    configurable: true,
    value: {
      enumerateDevices: vi.fn().mockResolvedValue(DEVICES),
      addEventListener: vi.fn(),
      removeEventListener: vi.fn(),
    },
  });
  // The service is not there: calls that also tell it fail quietly.
  vi.stubGlobal("fetch", vi.fn().mockRejectedValue(new TypeError("offline")));
});

afterEach(() => {
  delete (navigator as { mediaDevices?: unknown }).mediaDevices;
});

function openAt(section: string) {
  render(<SettingsModal />);
  act(() => openSettingsSection(section));
  expect(
    screen
      .getByTestId("settings-modal")
      .querySelector("[data-section-page]")
      ?.getAttribute("data-section-page"),
  ).toBe(section);
}

describe("every setting has a control that stores it", () => {
  it.each(CASES.map((c) => [c.name, c] as const))("%s", async (_, c) => {
    if (c.seed) useSettingsStore.setState(c.seed);
    openAt(c.section);
    expect(c.read()).not.toEqual(c.want);
    await c.act();
    await waitFor(() => expect(c.read()).toEqual(c.want));
  });

  it("the stored form holds what the controls wrote", async () => {
    openAt("network-settings");
    type("Адреса TURN", "turns:relay.example.test");
    const saved = JSON.parse(localStorage.getItem("tovrin-settings") ?? "{}");
    expect(saved.state.turnUrls).toBe("turns:relay.example.test");
  });
});

describe("the settings navigation", () => {
  it("shows only sections with a page, and no section promises a later update", () => {
    openAt("profile-settings");
    const shown = [...document.querySelectorAll("[data-settings-section]")].map((b) =>
      b.getAttribute("data-settings-section"),
    );
    expect(shown).toEqual(SHOWN_SECTIONS.map((s) => s.id));
    for (const id of shown) {
      act(() => openSettingsSection(id));
      const page = screen.getByTestId("settings-modal").querySelector(".tv-settings-body")!;
      expect(page.textContent).not.toMatch(/следующем обновлении/);
      expect(page.querySelectorAll("input, select, textarea, button").length).toBeGreaterThan(1);
    }
  });

  it.each([
    ["dev-api-settings", "network-settings"],
    ["server-settings-list", "network-settings"],
    ["about-settings", "support-settings"],
    ["decor-settings", "profile-settings"],
    ["no-such-section", "profile-settings"],
  ])("%s opens the page %s", (asked, page) => {
    render(<SettingsModal />);
    act(() => openSettingsSection(asked));
    expect(
      screen
        .getByTestId("settings-modal")
        .querySelector("[data-section-page]")
        ?.getAttribute("data-section-page"),
    ).toBe(page);
  });
});

describe("saving the server list", () => {
  function readyz(answers: Record<string, { epoch: number; delayMs: number } | null>) {
    const hits: string[] = [];
    vi.stubGlobal(
      "fetch",
      vi.fn(async (url: string) => {
        hits.push(url);
        const base = url.replace(/\/readyz$/, "");
        const a = answers[base];
        if (!a) throw new TypeError("refused");
        await new Promise((r) => setTimeout(r, a.delayMs));
        return new Response(JSON.stringify({ status: "ready", epoch: a.epoch }), { status: 200 });
      }),
    );
    return hits;
  }

  it("two servers: the list is saved, both are probed and the ready one of the newest cluster is used", async () => {
    const hits = readyz({
      "http://old.example.test": { epoch: 1, delayMs: 0 },
      "https://new.example.test": { epoch: 2, delayMs: 30 },
    });
    useSettingsStore.setState({ clusterEpoch: 1 });
    openAt("network-settings");
    type("Адреса серверов", "old.example.test\nhttps://new.example.test/");
    fireEvent.click(screen.getByRole("button", { name: "Сохранить" }));
    expect(stored().servers).toEqual(["http://old.example.test", "https://new.example.test"]);
    expect(stored().clusterEpoch).toBe(0);
    const note = await screen.findByTestId("servers-note");
    expect(note.textContent).toBe("Выбран сервер: https://new.example.test");
    expect(stored().apiBase).toBe("https://new.example.test");
    expect(stored().clusterEpoch).toBe(2);
    expect(hits.sort()).toEqual([
      "http://old.example.test/readyz",
      "https://new.example.test/readyz",
    ]);
  });

  it("two servers of which none is ready: the server in use stays and the page says so", async () => {
    readyz({});
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    useSettingsStore.setState({ apiBase: "https://current.example.test" });
    openAt("network-settings");
    type("Адреса серверов", "a.example.test, b.example.test");
    fireEvent.click(screen.getByRole("button", { name: "Сохранить" }));
    const note = await screen.findByTestId("servers-note");
    expect(note.textContent).toBe(
      "Ни один сервер из списка не готов; остаётся https://current.example.test",
    );
    expect(stored().apiBase).toBe("https://current.example.test");
  });

  it("one server: used as it is, nothing probed", async () => {
    const hits = readyz({});
    openAt("network-settings");
    type("Адреса серверов", "solo.example.test");
    fireEvent.click(screen.getByRole("button", { name: "Сохранить" }));
    await screen.findByTestId("servers-note");
    expect(stored().apiBase).toBe("http://solo.example.test");
    expect(hits).toEqual([]);
  });
});
