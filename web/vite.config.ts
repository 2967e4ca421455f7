import { existsSync, readdirSync, readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import path from "node:path";
import react from "@vitejs/plugin-react";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";

const webRoot = path.dirname(fileURLToPath(import.meta.url));
const frameworkPage = path.resolve(webRoot, "../framework/page/src");

// tsconfig.json's "paths" are the one list of aliases; Vite and Vitest read them from there.
// (Its bare "vitest" entry is for the type checker only: the framework's tests sit outside web/.)
function aliasesFromTsconfig(): Record<string, string> {
  const tsconfig = JSON.parse(readFileSync(path.join(webRoot, "tsconfig.json"), "utf8")) as {
    compilerOptions: { paths: Record<string, string[]> };
  };
  const out: Record<string, string> = {};
  for (const [key, targets] of Object.entries(tsconfig.compilerOptions.paths)) {
    const target = targets[0];
    if (!key.endsWith("/*") || !target?.endsWith("/*")) continue;
    out[key.slice(0, -2)] = path.resolve(webRoot, target.slice(0, -2));
  }
  return out;
}

// The framework's page modules are always built, each into its own chunk with its full
// export list, whether or not the page uses every one of them yet; the page reaches them
// through import() (shell/platform/native.ts).
const frameworkModules = [
  "core",
  "event",
  "window",
  "webview",
  "dpi",
  "app",
  "plugins/opener",
  "plugins/process",
  "plugins/autostart",
  "plugins/deepLink",
  "plugins/globalShortcut",
  "plugins/notification",
  "plugins/updater",
];

const lazyEntries: Record<string, string> = Object.fromEntries(
  frameworkModules.map((m) => [path.basename(m), path.join(frameworkPage, `${m}.ts`)]),
);
// The noise suppressor's worklets and WebAssembly builds travel with the page.
lazyEntries["noiseSuppressorAssets"] = path.join(webRoot, "voice/noiseSuppressorAssets.ts");

// Both of the library's worklets are called workletProcessor.js; name them by their folder.
function assetName(info: { names: string[]; originalFileNames: string[] }): string {
  const original = info.originalFileNames[0] ?? "";
  const m = /web-noise-suppressor\/dist\/(\w+)\/workletProcessor\.js$/.exec(original);
  if (m) return `assets/${m[1]}Worklet-[hash][extname]`;
  return "assets/[name]-[hash][extname]";
}

// The program's own sounds (tools/make-sounds.sh writes them into assets/sounds/): served
// and built under their fixed names at /sounds/.
const soundsDir = path.resolve(webRoot, "../assets/sounds");
const SOUND_FILE = /^[a-z0-9_]+\.(mp3|wav)$/;

function ownSounds(): Plugin {
  const files = () =>
    existsSync(soundsDir) ? readdirSync(soundsDir).filter((f) => SOUND_FILE.test(f)) : [];
  return {
    name: "tv-own-sounds",
    configureServer(server) {
      server.middlewares.use("/sounds", (req, res, next) => {
        const name = (req.url ?? "").replace(/^\//, "").split("?")[0] ?? "";
        if (!files().includes(name)) return next();
        res.setHeader("Content-Type", name.endsWith(".wav") ? "audio/x-wav" : "audio/mpeg");
        res.end(readFileSync(path.join(soundsDir, name)));
      });
    },
    generateBundle() {
      for (const name of files()) {
        this.emitFile({
          type: "asset",
          fileName: `sounds/${name}`,
          source: readFileSync(path.join(soundsDir, name)),
        });
      }
    },
  };
}

// Deployment settings (the CMake build passes them as environment variables); the defaults
// point at the local stand-in service.
const LOCAL_SERVICE = "http://127.0.0.1:8790";
const buildSettings = {
  __TV_API_SERVERS__: process.env.TV_API_SERVERS || LOCAL_SERVICE,
  __TV_ACCOUNT_SITE_ORIGIN__: process.env.TV_ACCOUNT_SITE_ORIGIN || LOCAL_SERVICE,
  __TV_BLOCKED_API_HOSTS__: process.env.TV_BLOCKED_API_HOSTS || "agent.tovrin.invalid",
};

export default defineConfig({
  root: webRoot,
  base: "/",
  plugins: [react(), ownSounds()],
  define: Object.fromEntries(
    Object.entries(buildSettings).map(([key, value]) => [key, JSON.stringify(value)]),
  ),
  resolve: { alias: aliasesFromTsconfig() },
  server: { fs: { allow: [webRoot, frameworkPage, soundsDir] } },
  build: {
    outDir: process.env.TV_WEB_OUT ? path.resolve(process.env.TV_WEB_OUT) : "dist",
    emptyOutDir: true,
    target: "es2022",
    // Everything is served from the program's own asset table and stays a file of its own
    // (worklets, WebAssembly), except the few font subsets under 4 KB, which ride in the
    // style sheet as data: URLs like any small asset by the bundler's default.
    assetsInlineLimit: (file, content) => /\.woff2?$/.test(file) && content.length < 4096,
    rollupOptions: {
      input: { index: path.join(webRoot, "index.html"), ...lazyEntries },
      preserveEntrySignatures: "exports-only",
      output: {
        entryFileNames: "assets/[name]-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: assetName,
      },
    },
  },
  test: {
    environment: "jsdom",
    globals: true,
    include: ["**/*.test.{ts,tsx}", "../framework/page/src/**/*.test.ts"],
    exclude: ["node_modules/**", "dist/**", "e2e/**"],
    setupFiles: ["./vitest.setup.ts"],
    restoreMocks: true,
    unstubGlobals: true,
  },
});
