import fs from "node:fs";
import path from "node:path";

export interface ReleaseOptions {
  dataDir: string;
  /** Base URL the package is fetched from, e.g. "http://127.0.0.1:8790". */
  baseUrl: string;
  version: string;
  packageFile: string;
  /** The signature text as the updater reads it (the signing tool's output, unchanged). */
  signature: string;
  notes?: string;
  pubDate?: string;
  platform?: string;
}

export interface LatestJson {
  version: string;
  notes: string;
  pub_date: string;
  platforms: Record<string, { url: string; signature: string }>;
}

const SAFE_NAME = /^[A-Za-z0-9][A-Za-z0-9._+-]*$/;

/** Copies a package into DATA/updates/ and writes latest.json for it (renamed into place). */
export function publishRelease(o: ReleaseOptions): LatestJson {
  const dir = path.join(o.dataDir, "updates");
  fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  const name = path.basename(o.packageFile);
  if (!SAFE_NAME.test(name) || name === "latest.json") throw new Error(`unsuitable package file name "${name}"`);
  if (!/^\d+\.\d+\.\d+([-+][0-9A-Za-z.-]+)?$/.test(o.version)) throw new Error(`version "${o.version}" is not semantic`);
  fs.copyFileSync(o.packageFile, path.join(dir, name));
  const latest: LatestJson = {
    version: o.version,
    notes: o.notes ?? "",
    pub_date: o.pubDate ?? new Date().toISOString().replace(/\.\d{3}Z$/, "Z"),
    platforms: {
      [o.platform ?? "linux-x86_64"]: {
        url: `${o.baseUrl.replace(/\/+$/, "")}/updates/${encodeURIComponent(name)}`,
        signature: o.signature.trim(),
      },
    },
  };
  const tmp = path.join(dir, `.latest.json.${process.pid}`);
  fs.writeFileSync(tmp, JSON.stringify(latest, null, 2) + "\n");
  fs.renameSync(tmp, path.join(dir, "latest.json"));
  return latest;
}

/** Takes the release down: latest.json goes, so the server answers 204 again. */
export function unpublishRelease(dataDir: string): void {
  fs.rmSync(path.join(dataDir, "updates", "latest.json"), { force: true });
}
