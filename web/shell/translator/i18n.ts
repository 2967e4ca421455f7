// The translator: the page's texts are Russian in the code; this keeps the rendered page
// translated in place, node by node, from the chosen language's table.
import { readStored, writeStored } from "../platform/storage";

export const UI_LANGUAGES = [
  { id: "ru", label: "Русский", native: "Русский" },
  { id: "en", label: "English", native: "English" },
  { id: "ja", label: "日本語", native: "日本語" },
  { id: "he", label: "עברית", native: "עברית" },
] as const;

export type UiLanguage = (typeof UI_LANGUAGES)[number]["id"];
export type TranslationTable = Readonly<Record<string, string>>;

export const LANG_STORAGE_KEY = "tv-lang";
export const TRANSLATED_ATTRIBUTES = ["title", "placeholder", "aria-label", "alt"] as const;
const SKIPPED_TAGS = new Set(["SCRIPT", "STYLE", "TEXTAREA", "INPUT", "CODE", "PRE", "NOSCRIPT"]);
const SKIP_ATTR = "data-i18n-skip";

const LOCALE_TAGS: Record<UiLanguage, string> = {
  ru: "ru-RU",
  en: "en-GB",
  ja: "ja-JP",
  he: "he-IL",
};

// Each table is its own chunk, fetched only when its language is chosen.
const TABLE_LOADERS: Record<
  Exclude<UiLanguage, "ru">,
  () => Promise<{ default: TranslationTable }>
> = {
  en: () => import("./i18n/en"),
  ja: () => import("./i18n/ja"),
  he: () => import("./i18n/he"),
};

const CYRILLIC = /[А-Яа-яЁё]/;
const CYRILLIC_ALL = /[А-Яа-яЁё]/g;
const PLACEHOLDER = /\{(\d)\}/g;

export function hasCyrillic(text: string): boolean {
  return CYRILLIC.test(text);
}

export function normalizeText(text: string): string {
  return text.replace(/\s+/g, " ").trim();
}

interface PatternEntry {
  key: string;
  re: RegExp;
  weak: boolean;
  /** The translation with placeholders renumbered to capture positions. */
  output: string;
}

export interface TranslationIndex {
  exact: ReadonlyMap<string, string>;
  patterns: readonly PatternEntry[];
}

const escapeRe = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

export function buildIndex(table: TranslationTable): TranslationIndex {
  const exact = new Map(Object.entries(table));
  const patterns: PatternEntry[] = [];
  for (const [key, value] of exact) {
    const numbers = [...key.matchAll(PLACEHOLDER)].map((m) => m[1]);
    if (numbers.length === 0) continue;
    const literals = key.split(/\{\d\}/);
    const re = new RegExp(`^${literals.map(escapeRe).join("([\\s\\S]+?)")}$`);
    const bare = key.replace(PLACEHOLDER, "");
    const weak = (bare.match(CYRILLIC_ALL)?.length ?? 0) < 4;
    const output = value.replace(PLACEHOLDER, (whole, n: string) => {
      const at = numbers.indexOf(n);
      return at < 0 ? whole : `{${at}}`;
    });
    patterns.push({ key, re, weak, output });
  }
  patterns.sort((a, b) => b.key.length - a.key.length);
  return { exact, patterns };
}

/** The lookup rules on a given index (the current language's or a test's). */
export function lookupIn(index: TranslationIndex, text: string): string | undefined {
  if (!text || !hasCyrillic(text)) return undefined;
  const norm = normalizeText(text);
  const hit = index.exact.get(norm);
  if (hit !== undefined) return hit;
  for (const p of index.patterns) {
    const m = p.re.exec(norm);
    if (!m) continue;
    const pieces = m.slice(1);
    const own = pieces.map((piece) => lookupIn(index, piece));
    if (p.weak && pieces.some((piece, i) => hasCyrillic(piece) && own[i] === undefined)) continue;
    return p.output.replace(PLACEHOLDER, (whole, n: string) => {
      const i = Number(n);
      return i < pieces.length ? (own[i] ?? pieces[i] ?? "") : whole;
    });
  }
  return undefined;
}

const EMPTY_INDEX: TranslationIndex = buildIndex({});
let current: UiLanguage = "ru";
let index: TranslationIndex = EMPTY_INDEX;
const listeners = new Set<(id: UiLanguage) => void>();

export function currentLanguage(): UiLanguage {
  return current;
}

export function localeTag(): string {
  return LOCALE_TAGS[current] ?? LOCALE_TAGS.ru;
}

export function onLanguageChange(listener: (id: UiLanguage) => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function lookupTranslation(text: string): string | undefined {
  if (current === "ru") return undefined;
  return lookupIn(index, text);
}

export function translateText(text: string): string {
  return lookupTranslation(text) ?? text;
}

function isLanguage(id: unknown): id is UiLanguage {
  return UI_LANGUAGES.some((l) => l.id === id);
}

export function detectLanguage(preferred: readonly string[]): UiLanguage {
  for (const tag of preferred) {
    const base = tag.split("-")[0]?.toLowerCase() ?? "";
    if (["ru", "uk", "be", "kk"].includes(base)) return "ru";
    if (base === "ja") return "ja";
    if (base === "he" || base === "iw") return "he";
    if (base === "en") return "en";
  }
  return preferred.length > 0 ? "en" : "ru";
}

function browserLanguages(): string[] {
  if (typeof navigator === "undefined") return [];
  if (navigator.languages && navigator.languages.length > 0) return [...navigator.languages];
  return navigator.language ? [navigator.language] : [];
}

async function loadTable(id: string): Promise<TranslationTable> {
  if (id === "ru" || !(id in TABLE_LOADERS)) return {};
  return (await TABLE_LOADERS[id as Exclude<UiLanguage, "ru">]()).default;
}

function applyDocumentLanguage(id: string): void {
  const root = document.documentElement;
  root.setAttribute("lang", id);
  root.setAttribute("dir", id === "he" ? "rtl" : "ltr");
}

// ---- the DOM pass ------------------------------------------------------------------------

interface Written {
  source: string;
  written: string;
}

const textRecords = new WeakMap<Text, Written>();
const attrRecords = new WeakMap<Element, Map<string, Written>>();

function isEditable(el: Element): boolean {
  if ((el as HTMLElement).isContentEditable) return true;
  const ce = el.closest("[contenteditable]");
  return ce !== null && ce.getAttribute("contenteditable") !== "false";
}

function isSkipped(el: Element | null): boolean {
  for (let e = el; e; e = e.parentElement) {
    if (SKIPPED_TAGS.has(e.tagName) || e.hasAttribute(SKIP_ATTR)) return true;
  }
  return el !== null && isEditable(el);
}

function translateTextNode(node: Text): void {
  let rec = textRecords.get(node);
  if (!rec || node.data !== rec.written) rec = { source: node.data, written: node.data };
  const translated = lookupTranslation(rec.source);
  let next = rec.source;
  if (translated !== undefined) {
    const lead = /^\s*/.exec(rec.source)?.[0] ?? "";
    const trail = /\s*$/.exec(rec.source)?.[0] ?? "";
    next = lead + translated + trail;
  }
  if (node.data !== next) node.data = next;
  rec.written = next;
  textRecords.set(node, rec);
}

function translateAttributes(el: Element): void {
  let recs = attrRecords.get(el);
  for (const name of TRANSLATED_ATTRIBUTES) {
    const value = el.getAttribute(name);
    if (value === null) continue;
    if (!recs) {
      recs = new Map();
      attrRecords.set(el, recs);
    }
    let rec = recs.get(name);
    if (!rec || value !== rec.written) rec = { source: value, written: value };
    const next = lookupTranslation(rec.source) ?? rec.source;
    if (value !== next) el.setAttribute(name, next);
    rec.written = next;
    recs.set(name, rec);
  }
}

const isFieldElement = (el: Element) => el.tagName === "INPUT" || el.tagName === "TEXTAREA";

// A skipped INPUT or TEXTAREA still gets its placeholder translated, unless it is marked
// itself or sits inside skipped content.
function translateSkippedField(el: Element): void {
  if (isFieldElement(el) && !el.hasAttribute(SKIP_ATTR) && !isSkipped(el.parentElement)) {
    translateAttributes(el);
  }
}

function walk(root: Element): void {
  const stack: Node[] = [...Array.from(root.childNodes).reverse()];
  while (stack.length > 0) {
    const node = stack.pop() as Node;
    if (node.nodeType === Node.TEXT_NODE) {
      translateTextNode(node as Text);
      continue;
    }
    if (node.nodeType !== Node.ELEMENT_NODE) continue;
    const el = node as Element;
    if (el.hasAttribute(SKIP_ATTR)) continue;
    if (SKIPPED_TAGS.has(el.tagName)) {
      if (isFieldElement(el)) translateAttributes(el);
      continue;
    }
    translateAttributes(el);
    for (let i = el.childNodes.length - 1; i >= 0; i--) stack.push(el.childNodes[i] as Node);
  }
}

export function translateDom(node: Node): void {
  if (node.nodeType === Node.TEXT_NODE) {
    if (!isSkipped(node.parentElement)) translateTextNode(node as Text);
    return;
  }
  if (node.nodeType !== Node.ELEMENT_NODE) return;
  const el = node as Element;
  if (isSkipped(el)) {
    translateSkippedField(el);
    return;
  }
  translateAttributes(el);
  walk(el);
}

let observer: MutationObserver | null = null;

function installObserver(): void {
  if (observer || typeof MutationObserver === "undefined") return;
  observer = new MutationObserver((records) => {
    for (const r of records) {
      if (r.type === "characterData") {
        const t = r.target as Text;
        if (t.isConnected && !isSkipped(t.parentElement)) translateTextNode(t);
      } else if (r.type === "attributes") {
        const el = r.target as Element;
        if (isSkipped(el)) translateSkippedField(el);
        else translateAttributes(el);
      } else {
        r.addedNodes.forEach((n) => {
          if (n.isConnected) translateDom(n);
        });
      }
    }
  });
  observer.observe(document.documentElement, {
    subtree: true,
    childList: true,
    characterData: true,
    attributes: true,
    attributeFilter: [...TRANSLATED_ATTRIBUTES],
  });
}

let dialogsPatched = false;

function patchDialogs(): void {
  if (dialogsPatched || typeof window === "undefined") return;
  dialogsPatched = true;
  const alert = window.alert.bind(window);
  const confirm = window.confirm.bind(window);
  const prompt = window.prompt.bind(window);
  const tr = (m: unknown) => (typeof m === "string" ? translateText(m) : m);
  window.alert = (message?: unknown) => alert(tr(message));
  window.confirm = (message?: string) => confirm(tr(message) as string | undefined);
  window.prompt = (message?: string, value?: string) => prompt(tr(message) as string, value);
}

function retranslateBody(): void {
  if (document.body) translateDom(document.body);
}

export async function initI18n(): Promise<UiLanguage> {
  const stored = readStored(LANG_STORAGE_KEY);
  const id: UiLanguage = isLanguage(stored) ? stored : detectLanguage(browserLanguages());
  applyDocumentLanguage(id);
  let table: TranslationTable = {};
  try {
    table = await loadTable(id);
  } catch (e) {
    console.warn("i18n: table failed to load", id, e);
  }
  current = id;
  index = buildIndex(table);
  installObserver();
  retranslateBody();
  patchDialogs();
  return id;
}

export async function setLanguage(id: UiLanguage): Promise<void> {
  writeStored(LANG_STORAGE_KEY, id);
  const table = await loadTable(id);
  current = id;
  index = buildIndex(table);
  applyDocumentLanguage(id);
  installObserver();
  retranslateBody();
  for (const l of listeners) l(id);
}
