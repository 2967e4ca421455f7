import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

export interface ReleaseOptions {
  dataDir: string;
  /** Base URL the package is fetched from, e.g. "http://127.0.0.1:8790". */
  baseUrl: string;
  version: string;
  packageFile: string;
  /**
   * The signature text as the updater reads it (the signing tool's output, unchanged). Its
   * trusted comment must name the file and the version (see releaseComment).
   */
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
const SEMVER = /^\d+\.\d+\.\d+([-+][0-9A-Za-z.-]+)?$/;

/**
 * The trusted comment of a release's signature: tab-separated fields naming the file and
 * the version it signs. The updater installs a package only when its signed comment names
 * the version on offer, so an older package cannot be served under a newer number.
 */
export function releaseComment(fileName: string, version: string, timestamp = Math.floor(Date.now() / 1000)): string {
  return `timestamp:${timestamp}\tfile:${fileName}\tversion:${version}`;
}

/** The trusted comment of a ".minisig" text (or its base64), or null when it has none. */
export function trustedComment(signature: string): string | null {
  let text = signature.trim();
  if (!text.startsWith("untrusted comment:")) text = Buffer.from(text, "base64").toString("utf8");
  const lines = text.split(/\r?\n/);
  const line = lines.length >= 4 && lines[0].startsWith("untrusted comment:") ? lines[2] : "";
  return line.startsWith("trusted comment: ") ? line.slice("trusted comment: ".length) : null;
}

/** The value of one "name:value" field of a trusted comment; null when absent or repeated. */
function commentField(comment: string, name: string): string | null {
  const values = comment
    .split("\t")
    .filter((f) => f.startsWith(`${name}:`))
    .map((f) => f.slice(name.length + 1));
  return values.length === 1 ? values[0] : null;
}

/**
 * Signs a package with minisign and a secret key without a password, the trusted comment
 * naming its file and version; answers the ".minisig" text.
 */
export function signRelease(secretKeyFile: string, packageFile: string, version: string): string {
  if (!SEMVER.test(version)) throw new Error(`version "${version}" is not semantic`);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "tv-sign-"));
  try {
    const out = path.join(dir, "package.minisig");
    const r = spawnSync(
      "minisign",
      ["-S", "-s", secretKeyFile, "-m", packageFile, "-x", out, "-t", releaseComment(path.basename(packageFile), version)],
      { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] },
    );
    if (r.error) throw r.error;
    if (r.status !== 0) throw new Error(`minisign could not sign: ${r.stderr.trim()}`);
    return fs.readFileSync(out, "utf8");
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

/** Copies a package into DATA/updates/ and writes latest.json for it (renamed into place). */
export function publishRelease(o: ReleaseOptions): LatestJson {
  const dir = path.join(o.dataDir, "updates");
  fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  const name = path.basename(o.packageFile);
  if (!SAFE_NAME.test(name) || name === "latest.json") throw new Error(`unsuitable package file name "${name}"`);
  if (!SEMVER.test(o.version)) throw new Error(`version "${o.version}" is not semantic`);
  const comment = trustedComment(o.signature);
  if (comment === null || commentField(comment, "version") !== o.version || commentField(comment, "file") !== name)
    throw new Error(`the signature's trusted comment does not name version ${o.version} and file ${name}`);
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
