import fs from "node:fs";
import { parseArgs } from "node:util";
import { loadConfig } from "./config.js";
import { publishRelease, signRelease, unpublishRelease } from "./publish.js";

const USAGE = `usage: npm run publish-release -- --version X.Y.Z --package FILE
  (--secret-key FILE | --signature-file FILE | --signature TEXT)
  [--notes TEXT] [--pub-date ISO] [--platform linux-x86_64] [--base-url URL]
       npm run publish-release -- --unpublish
With --secret-key (a minisign key without a password) the package is signed here; a given
signature's trusted comment must name the file and the version ("file:NAME", "version:X.Y.Z",
tab-separated). The data folder is DEVSERVER_DATA (default devserver/data); the base URL defaults to
http://127.0.0.1:DEVSERVER_PORT.`;

function main(): void {
  const { values } = parseArgs({
    options: {
      version: { type: "string" },
      package: { type: "string" },
      signature: { type: "string" },
      "signature-file": { type: "string" },
      "secret-key": { type: "string" },
      notes: { type: "string" },
      "pub-date": { type: "string" },
      platform: { type: "string" },
      "base-url": { type: "string" },
      unpublish: { type: "boolean", default: false },
      help: { type: "boolean", default: false },
    },
    strict: true,
  });
  if (values.help) return console.log(USAGE);
  const cfg = loadConfig();
  if (values.unpublish) {
    unpublishRelease(cfg.dataDir);
    return console.log("release taken down");
  }
  if (!values.version || !values.package) throw new Error(USAGE);
  const signature = values["secret-key"]
    ? signRelease(values["secret-key"], values.package, values.version)
    : values["signature-file"]
      ? fs.readFileSync(values["signature-file"], "utf8")
      : values.signature;
  if (signature === undefined) throw new Error(USAGE);
  const latest = publishRelease({
    dataDir: cfg.dataDir,
    baseUrl: values["base-url"] ?? `http://${cfg.host}:${cfg.port}`,
    version: values.version,
    packageFile: values.package,
    signature,
    notes: values.notes,
    pubDate: values["pub-date"],
    platform: values.platform,
  });
  console.log(JSON.stringify(latest, null, 2));
}

try {
  main();
} catch (e) {
  console.error(e instanceof Error ? e.message : String(e));
  process.exit(1);
}
