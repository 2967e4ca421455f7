// Every Russian text in the page's code needs an entry in every translation table: this
// lists the ones that have none, so a new text cannot ship untranslated.
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";
import { describe, expect, it } from "vitest";
import { buildIndex, hasCyrillic, lookupIn, normalizeText, type TranslationTable } from "../i18n";
import en from "./en";
import he from "./he";
import ja from "./ja";

const webRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
const SKIP_DIRS = new Set(["node_modules", "dist", "e2e", "i18n", "public", "tests"]);

function sourceFiles(dir: string): string[] {
  const out: string[] = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) {
      if (!SKIP_DIRS.has(entry.name) && !entry.name.startsWith(".")) out.push(...sourceFiles(full));
    } else if (/\.tsx?$/.test(entry.name) && !/\.(test|d)\.tsx?$/.test(entry.name)) {
      out.push(full);
    }
  }
  return out;
}

interface SourceText {
  text: string;
  /** Built from a template with ${...}: must be a key of its own. */
  pattern: boolean;
  where: string;
}

function textsOf(file: string): SourceText[] {
  const src = ts.createSourceFile(file, readFileSync(file, "utf8"), ts.ScriptTarget.Latest, true);
  const out: SourceText[] = [];
  const where = (n: ts.Node) =>
    `${path.relative(webRoot, file)}:${src.getLineAndCharacterOfPosition(n.getStart()).line + 1}`;
  const add = (text: string, pattern: boolean, n: ts.Node) => {
    const norm = normalizeText(text);
    if (hasCyrillic(norm)) out.push({ text: norm, pattern, where: where(n) });
  };
  const visit = (n: ts.Node): void => {
    if (ts.isStringLiteral(n) || ts.isNoSubstitutionTemplateLiteral(n)) add(n.text, false, n);
    else if (ts.isJsxText(n)) add(n.text, false, n);
    else if (ts.isTemplateExpression(n)) {
      let text = n.head.text;
      n.templateSpans.forEach((span, i) => (text += `{${i}}${span.literal.text}`));
      add(text, true, n);
    }
    ts.forEachChild(n, visit);
  };
  visit(src);
  return out;
}

// Every folder of the page's own code, also those that later subsystems add.
const texts = readdirSync(webRoot, { withFileTypes: true })
  .filter((e) => e.isDirectory() && !SKIP_DIRS.has(e.name) && !e.name.startsWith("."))
  .map((e) => path.join(webRoot, e.name))
  .flatMap(sourceFiles)
  .flatMap(textsOf);

// Texts the host sends to the page (the assistant's status and error texts, the LAN rooms'
// refusal), taken from its C++ sources. A chain of literals joined by "+" around values
// becomes one text with placeholders, as the page receives it.
const repoRoot = path.resolve(webRoot, "..");
const HOST_SOURCES = ["assistant/src", "assistant/include", "host/src", "host/include"];
// Texts that never reach the page: the tray's own menu and tooltip, game titles (names, shown
// as they are), the model's instructions.
const NOT_FOR_THE_PAGE = new Set([
  "host/src/lib/setup.cpp",
  "host/src/lib/dispatch.cpp",
  "host/src/games/games.cpp",
]);
const NOT_SHOWN = /^Ты — Tovrin, помощник/;

interface CppPiece {
  literal: string | null;
  other: string;
}

/** The source as string literals and the code between them, comments left out. */
export function cppPieces(src: string): CppPiece[] {
  const out: CppPiece[] = [];
  let other = "";
  let i = 0;
  const escapes: Record<string, string> = { n: "\n", t: "\t", '"': '"', "\\": "\\", "'": "'" };
  while (i < src.length) {
    const c = src[i]!;
    if (c === "/" && src[i + 1] === "/") {
      while (i < src.length && src[i] !== "\n") i++;
    } else if (c === "/" && src[i + 1] === "*") {
      const end = src.indexOf("*/", i + 2);
      i = end < 0 ? src.length : end + 2;
    } else if (c === "'" && /^'(\\.|[^\\'])'/.test(src.slice(i, i + 4))) {
      // A character literal such as '"' or '\'' is code, not the start of a text.
      const len = src[i + 1] === "\\" ? 4 : 3;
      other += src.slice(i, i + len);
      i += len;
    } else if (c === '"') {
      let text = "";
      i++;
      while (i < src.length && src[i] !== '"') {
        if (src[i] === "\\") {
          text += escapes[src[i + 1]!] ?? src[i + 1];
          i += 2;
        } else text += src[i++];
      }
      i++;
      out.push({ literal: text, other });
      other = "";
    } else {
      other += c;
      i++;
    }
  }
  out.push({ literal: null, other });
  return out;
}

/** Russian texts of one C++ source, chains of literals joined with their placeholders. */
export function cppTexts(src: string): string[] {
  const pieces = cppPieces(src);
  const texts: string[] = [];
  let chain: string | null = null;
  let n = 0;
  const end = () => {
    if (chain !== null && hasCyrillic(chain)) texts.push(normalizeText(chain));
    chain = null;
    n = 0;
  };
  let carried = "";
  for (let k = 0; k < pieces.length; k++) {
    const { literal } = pieces[k]!;
    const other = carried + pieces[k]!.other;
    // An empty literal is a value (value_or("")), not a piece of text.
    if (literal === "") {
      carried = `${other}__`;
      continue;
    }
    carried = "";
    const between = other.trim();
    if (chain !== null) {
      if (between === "+" || between === "") {
        // adjacent pieces of one text
      } else if (/^\+[^,;{}]*\+$/.test(between)) {
        chain += `{${n++}}`;
      } else {
        if (/^\+/.test(between)) chain += `{${n++}}`;
        end();
      }
    }
    if (literal === null) break;
    if (chain === null) {
      chain = /\+$/.test(between) && !/[,(]\s*$/.test(between.slice(0, -1)) ? `{${n++}}` : "";
    }
    chain += literal;
  }
  end();
  return texts;
}

function cppFiles(dir: string): string[] {
  const full = path.join(repoRoot, dir);
  return readdirSync(full, { withFileTypes: true, recursive: true })
    .filter((e) => e.isFile() && /\.(cpp|h)$/.test(e.name))
    .map((e) => path.relative(repoRoot, path.join(e.parentPath, e.name)));
}

const hostTexts = HOST_SOURCES.flatMap(cppFiles)
  .filter((f) => !NOT_FOR_THE_PAGE.has(f))
  .flatMap((f) =>
    cppTexts(readFileSync(path.join(repoRoot, f), "utf8"))
      .filter((t) => !NOT_SHOWN.test(t))
      .map((text) => ({ text, where: f })),
  );

const tables: [string, TranslationTable][] = [
  ["en", en],
  ["ja", ja],
  ["he", he],
];

describe("translation tables", () => {
  it("the code has Russian texts to check", () => {
    expect(texts.length).toBeGreaterThan(0);
  });

  it.each(tables)("%s: every Russian text of the code has an entry", (_, table) => {
    const index = buildIndex(table);
    const missing = texts
      .filter((t) => (t.pattern ? !(t.text in table) : lookupIn(index, t.text) === undefined))
      .map((t) => `${t.where}: ${t.text}`);
    expect([...new Set(missing)]).toEqual([]);
  });

  it("the host's sources have texts for the page", () => {
    expect(hostTexts.map((t) => t.text)).toContain("Tovrin готов");
  });

  it.each(tables)("%s: every text the host sends to the page has an entry", (_, table) => {
    const index = buildIndex(table);
    const missing = hostTexts
      .filter((t) =>
        t.text.includes("{0}") ? !(t.text in table) : lookupIn(index, t.text) === undefined,
      )
      .map((t) => `${t.where}: ${t.text}`);
    expect([...new Set(missing)]).toEqual([]);
  });

  it.each([
    [
      "Tovrin: нет свободного порта 18790-18799 для Tovrin",
      "Tovrin: no free port 18790-18799 for Tovrin",
    ],
    [
      "Tovrin не найден в «/home/a/ostrel». Укажите папку Tovrin (ostrel) в Настройки → Tovrin.",
      "Tovrin not found in “/home/a/ostrel”. Set the Tovrin folder (ostrel) in Settings → Tovrin.",
    ],
    [
      "Tovrin: ошибка загрузки модели — нет памяти",
      "Tovrin: the model failed to load — нет памяти",
    ],
  ])("a host text as the page shows it: %s", (shown, english) => {
    expect(lookupIn(buildIndex(en), shown)).toBe(english);
  });

  it.each([
    ["one literal", 'error("пустой ответ");', ["пустой ответ"]],
    ["a value after the text", 'error("ответ не JSON: " + what(e));', ["ответ не JSON: {0}"]],
    [
      "values between pieces, over lines",
      'return "порт " + a(x) + "-" + b +\n " для Tovrin";',
      ["порт {0}-{1} для Tovrin"],
    ],
    ["a value before the text", 'return s + "\\n(ответ — " + r + ")";', ["{0} (ответ — {1})"]],
    [
      "arguments are separate texts",
      'f("ready", "Tovrin готов", dir, "ещё");',
      ["Tovrin готов", "ещё"],
    ],
    ["an empty literal is a value", 'e("ошибка — " + h.value_or(""));', ["ошибка — {0}"]],
    ["comments are left out", '// "в комментарии"\nurl("http://x"); /* "и тут" */', []],
  ])("C++ texts: %s", (_, src, want) => {
    expect(cppTexts(src)).toEqual(want);
  });

  it("the tables share one set of keys", () => {
    const keys = Object.keys(en).sort();
    expect(Object.keys(ja).sort()).toEqual(keys);
    expect(Object.keys(he).sort()).toEqual(keys);
  });

  it.each(tables)("%s: keys are normalised and placeholders match", (_, table) => {
    const bad = Object.entries(table).filter(([k, v]) => {
      const ph = (s: string) => [...s.matchAll(/\{\d\}/g)].map((m) => m[0]).sort();
      return k !== normalizeText(k) || ph(k).join() !== ph(v).join() || !v.trim();
    });
    expect(bad).toEqual([]);
  });
});
