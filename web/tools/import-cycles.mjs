#!/usr/bin/env node
// Lists import cycles among the page's modules (web/ and the framework's page modules): every
// strongly connected group of files that import each other, directly or through others.
// Type-only imports count too: a cycle of types still ties the modules together.
// Exit status 1 when there is one.
import { existsSync, readFileSync, readdirSync, statSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const tsconfig = JSON.parse(readFileSync(path.join(web, "tsconfig.json"), "utf8"));
const aliases = Object.entries(tsconfig.compilerOptions.paths)
  .filter(([k, v]) => k.endsWith("/*") && v[0].endsWith("/*"))
  .map(([k, v]) => [k.slice(0, -1), path.resolve(web, v[0].slice(0, -1))]);
const roots = [web, path.resolve(web, "../framework/page/src")];
const skip = new Set(["node_modules", "dist", "e2e"]);

function walk(dir, out) {
  for (const name of readdirSync(dir)) {
    if (skip.has(name)) continue;
    const p = path.join(dir, name);
    if (statSync(p).isDirectory()) walk(p, out);
    else if (
      /\.(ts|tsx)$/.test(name) &&
      !/\.(test|e2e)\.tsx?$/.test(name) &&
      !name.endsWith(".d.ts")
    )
      out.push(p);
  }
  return out;
}

function resolve(from, spec) {
  let base;
  const alias = aliases.find(([prefix]) => spec.startsWith(prefix));
  if (alias) base = path.join(alias[1], spec.slice(alias[0].length));
  else if (spec.startsWith(".")) base = path.resolve(path.dirname(from), spec);
  else return null; // a package
  for (const c of [
    base,
    base + ".ts",
    base + ".tsx",
    path.join(base, "index.ts"),
    path.join(base, "index.tsx"),
  ])
    if (existsSync(c) && statSync(c).isFile()) return c;
  return null;
}

const importRe =
  /(?:^|[;\s])(?:import|export)\s[^'"`]*?from\s*["']([^"']+)["']|import\s*\(\s*["']([^"']+)["']\s*\)|^\s*import\s*["']([^"']+)["']/gm;
const files = roots.flatMap((r) => walk(r, []));
const graph = new Map();
for (const f of files) {
  const src = readFileSync(f, "utf8")
    .replace(/\/\*[\s\S]*?\*\//g, "")
    .replace(/^\s*\/\/.*$/gm, "");
  const deps = new Set();
  for (const m of src.matchAll(importRe)) {
    const to = resolve(f, m[1] ?? m[2] ?? m[3]);
    if (to && to !== f) deps.add(to);
  }
  graph.set(f, [...deps]);
}

// Tarjan's strongly connected components.
let index = 0;
const idx = new Map();
const low = new Map();
const stack = [];
const onStack = new Set();
const groups = [];
function visit(v) {
  idx.set(v, index);
  low.set(v, index);
  index += 1;
  stack.push(v);
  onStack.add(v);
  for (const w of graph.get(v) ?? []) {
    if (!idx.has(w)) {
      visit(w);
      low.set(v, Math.min(low.get(v), low.get(w)));
    } else if (onStack.has(w)) {
      low.set(v, Math.min(low.get(v), idx.get(w)));
    }
  }
  if (low.get(v) !== idx.get(v)) return;
  const group = [];
  for (;;) {
    const w = stack.pop();
    onStack.delete(w);
    group.push(w);
    if (w === v) break;
  }
  if (group.length > 1) groups.push(group);
}
for (const f of graph.keys()) if (!idx.has(f)) visit(f);

const rel = (f) => path.relative(path.dirname(web), f);
if (groups.length === 0) {
  console.log(`no import cycles among ${graph.size} modules`);
} else {
  for (const g of groups) console.log(`import cycle: ${g.map(rel).sort().join(" <-> ")}`);
  process.exit(1);
}
