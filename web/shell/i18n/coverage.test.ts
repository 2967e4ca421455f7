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

const webRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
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
