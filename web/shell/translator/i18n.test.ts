import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import {
  buildIndex,
  currentLanguage,
  detectLanguage,
  initI18n,
  localeTag,
  lookupIn,
  lookupTranslation,
  onLanguageChange,
  setLanguage,
  translateDom,
  translateText,
} from "./i18n";

// Small tables stand in for the real ones; the failing Japanese load is a table that breaks.
vi.mock("./i18n/en", () => ({
  default: {
    "Ошибка входа": "Sign-in error",
    Поиск: "Search",
    Закрыть: "Close",
    "Введите сообщение": "Type a message",
    Картинка: "Picture",
    "Новое сообщение": "New message",
    "Медленный режим: {0} с": "Slow mode: {0} s",
  },
}));
vi.mock("./i18n/he", () => ({ default: { Поиск: "חיפוש" } }));
vi.mock("./i18n/ja", () => {
  throw new Error("chunk failed to load");
});

describe("lookup", () => {
  const en = buildIndex({
    "Ошибка входа": "Sign-in error",
    Сервер: "Server",
    "Медленный режим: {0} с": "Slow mode: {0} s",
    "Канал {0} закрыт": "Channel {0} closed",
    "{0} участников": "{0} members",
    "Прочитали {0} из {1} участников": "Read by {0} of {1} members",
    "от @{0}": "from @{0}",
    "Re: от @{0}": "Re: from @{0}",
    "{0}@Вася": "{0}@Vasya",
    "Цена: {0}.": "Price: {0}.",
  });
  const ja = buildIndex({ "Прочитали {0} из {1} участников": "{1}人中{0}人が既読" });

  it.each([
    { name: "exact", text: "Ошибка входа", out: "Sign-in error" },
    { name: "exact after normalising blanks", text: "  Ошибка \n\t входа ", out: "Sign-in error" },
    { name: "no Cyrillic: a user name", text: "anna_2000", out: undefined },
    { name: "no Cyrillic: a number", text: "42", out: undefined },
    { name: "empty", text: "", out: undefined },
    { name: "unknown text", text: "Неизвестно", out: undefined },
    { name: "pattern", text: "Медленный режим: 30 с", out: "Slow mode: 30 s" },
    {
      name: "captured piece with its own translation",
      text: "Канал Сервер закрыт",
      out: "Channel Server closed",
    },
    {
      name: "captured piece without one stays as it is",
      text: "Канал Общий закрыт",
      out: "Channel Общий closed",
    },
    {
      name: "longest key first",
      text: "Прочитали 3 из 5 участников",
      out: "Read by 3 of 5 members",
    },
    {
      name: "the shorter key where the longer does not match",
      text: "7 участников",
      out: "7 members",
    },
    { name: "special characters of the key are literal", text: "Цена: 5x", out: undefined },
    { name: "weak pattern with a Latin piece", text: "от @anna", out: "from @anna" },
    { name: "weak pattern with a translated piece", text: "от @Сервер", out: "from @Server" },
    {
      name: "weak pattern with an untranslated Russian piece: none",
      text: "от @Петя",
      out: undefined,
    },
    {
      name: "weak pattern passed over, the next one used",
      text: "Re: от @Вася",
      out: "Re: от @Vasya",
    },
  ])("$name", ({ text, out }) => {
    expect(lookupIn(en, text)).toBe(out);
  });

  it("placeholders follow the translation's own order", () => {
    expect(lookupIn(ja, "Прочитали 3 из 5 участников")).toBe("5人中3人が既読");
  });
});

describe("detectLanguage", () => {
  it.each([
    [["uk-UA", "en-US"], "ru"],
    [["de-DE"], "en"],
    [["de", "ja-JP"], "ja"],
    [[], "ru"],
    [["iw-IL"], "he"],
    [["HE"], "he"],
    [["be", "en"], "ru"],
    [["kk-KZ"], "ru"],
    [["EN-gb"], "en"],
  ])("%j → %s", (list, id) => {
    expect(detectLanguage(list)).toBe(id);
  });
});

describe("the page in another language", () => {
  const alert = vi.fn();
  const flush = () => new Promise<void>((r) => setTimeout(r, 0));

  beforeAll(async () => {
    window.alert = alert;
    localStorage.setItem("tv-lang", "en");
    document.body.innerHTML = `
      <p id="blank"> Ошибка входа </p>
      <p id="name">anna_2000</p>
      <button id="btn" title="Закрыть" aria-label="Закрыть">Поиск</button>
      <img id="img" alt="Картинка">
      <textarea id="ta" placeholder="Введите сообщение">Поиск</textarea>
      <input id="in" placeholder="Введите сообщение" value="Поиск">
      <input id="in-skip" data-i18n-skip placeholder="Введите сообщение">
      <div data-i18n-skip><span id="skip">Поиск</span><input id="in-nested" placeholder="Введите сообщение"></div>
      <code id="code">Поиск</code><pre id="pre">Поиск</pre>
      <div contenteditable="true" id="edit">Поиск</div>
      <p id="slow">Медленный режим: 30 с</p>
      <span id="search">Поиск</span>`;
    expect(await initI18n()).toBe("en");
  });

  afterAll(() => {
    document.body.innerHTML = "";
    localStorage.clear();
  });

  const $ = (id: string) => document.getElementById(id)!;

  it("translates texts, keeping the blanks around them", () => {
    expect($("blank").textContent).toBe(" Sign-in error ");
    expect($("name").textContent).toBe("anna_2000");
    expect($("slow").textContent).toBe("Slow mode: 30 s");
    expect($("btn").textContent).toBe("Search");
  });

  it("translates the four attributes", () => {
    expect($("btn").getAttribute("title")).toBe("Close");
    expect($("btn").getAttribute("aria-label")).toBe("Close");
    expect($("img").getAttribute("alt")).toBe("Picture");
  });

  it("leaves skipped content in Russian but translates field placeholders", () => {
    expect($("ta").textContent).toBe("Поиск");
    expect(($("in") as HTMLInputElement).value).toBe("Поиск");
    expect($("in").getAttribute("placeholder")).toBe("Type a message");
    expect($("ta").getAttribute("placeholder")).toBe("Type a message");
    expect($("in-skip").getAttribute("placeholder")).toBe("Введите сообщение");
    expect($("in-nested").getAttribute("placeholder")).toBe("Введите сообщение");
    expect($("skip").textContent).toBe("Поиск");
    expect($("code").textContent).toBe("Поиск");
    expect($("pre").textContent).toBe("Поиск");
  });

  it("leaves what the user types into editable content alone", async () => {
    $("edit").textContent = "Закрыть";
    await flush();
    expect($("edit").textContent).toBe("Закрыть");
  });

  it("translates what the application renders or changes later", async () => {
    const p = document.createElement("p");
    p.innerHTML = '<span title="Поиск">Закрыть</span>';
    document.body.append(p);
    await flush();
    expect(p.innerHTML).toBe('<span title="Search">Close</span>');

    const text = $("btn").firstChild as Text;
    text.data = "Новое сообщение";
    $("btn").setAttribute("title", "Поиск");
    await flush();
    expect($("btn").textContent).toBe("New message");
    expect($("btn").getAttribute("title")).toBe("Search");
  });

  it("translates texts that never reach the page, and the page's dialogs", () => {
    expect(translateText("Поиск")).toBe("Search");
    expect(translateText("Без перевода")).toBe("Без перевода");
    window.alert("Ошибка входа");
    expect(alert).toHaveBeenCalledWith("Sign-in error");
  });

  it("Hebrew turns the page right-to-left; listeners hear of it", async () => {
    const heard: string[] = [];
    const off = onLanguageChange((id) => heard.push(id));
    await setLanguage("he");
    expect(document.documentElement.getAttribute("dir")).toBe("rtl");
    expect(document.documentElement.getAttribute("lang")).toBe("he");
    expect(localeTag()).toBe("he-IL");
    // Every node starts again from its Russian source.
    expect($("search").textContent).toBe("חיפוש");
    expect($("blank").textContent).toBe(" Ошибка входа ");
    expect($("slow").textContent).toBe("Медленный режим: 30 с");
    off();
    await setLanguage("en");
    expect(heard).toEqual(["he"]);
    expect(document.documentElement.getAttribute("dir")).toBe("ltr");
  });

  it("a table that fails to load keeps the old language, but the choice is stored", async () => {
    await expect(setLanguage("ja")).rejects.toThrow();
    expect(currentLanguage()).toBe("en");
    expect(localStorage.getItem("tv-lang")).toBe("ja");
    expect($("btn").textContent).toBe("New message");
  });

  it("back to Russian restores every text and attribute", async () => {
    await setLanguage("ru");
    expect($("blank").textContent).toBe(" Ошибка входа ");
    expect($("btn").textContent).toBe("Новое сообщение");
    expect($("btn").getAttribute("title")).toBe("Поиск");
    expect($("btn").getAttribute("aria-label")).toBe("Закрыть");
    expect($("in").getAttribute("placeholder")).toBe("Введите сообщение");
    expect(lookupTranslation("Поиск")).toBeUndefined();
    expect(localeTag()).toBe("ru-RU");
  });

  it("translateDom on a detached subtree", async () => {
    await setLanguage("en");
    const div = document.createElement("div");
    div.innerHTML = "<b>Поиск</b><code>Поиск</code>";
    translateDom(div);
    expect(div.innerHTML).toBe("<b>Search</b><code>Поиск</code>");
  });
});
