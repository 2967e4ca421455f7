import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, beforeEach, describe, it } from "node:test";
import { spawnSync } from "node:child_process";
import { publishRelease, releaseComment, signRelease, trustedComment, unpublishRelease } from "../src/publish.js";
import { startServer, tempDir, type TestServer } from "./helpers.js";

let t: TestServer;
let updates: string;
const outside = tempDir();
const secretKey = path.join(outside, "release.key");
before(async () => {
  const made = spawnSync("minisign", ["-G", "-W", "-f", "-p", path.join(outside, "release.pub"), "-s", secretKey], { encoding: "utf8" });
  assert.equal(made.status, 0, made.stderr);
  t = await startServer();
  updates = path.join(t.dataDir, "updates");
  fs.writeFileSync(path.join(outside, "secret.txt"), "outside");
});
after(async () => {
  await t.close();
  fs.rmSync(outside, { recursive: true, force: true });
});
beforeEach(async () => {
  await t.api("POST", "/__test/reset");
  for (const f of fs.readdirSync(updates)) fs.rmSync(path.join(updates, f), { recursive: true, force: true });
});

const release = {
  version: "1.0.4",
  notes: "- Исправления\n- Ускорение",
  pub_date: "2025-06-01T12:00:00Z",
  platforms: { "linux-x86_64": { url: "", signature: "dW50cnVzdGVkIGNvbW1lbnQ=" } },
};

describe("update server", () => {
  it("without a published release latest.json answers 204", async () => {
    const r = await fetch(`${t.url}/updates/latest.json`);
    assert.equal(r.status, 204);
  });

  it("serves latest.json as written and the package byte for byte with its length", async () => {
    const pkg = Buffer.from(Array.from({ length: 70_000 }, (_, i) => i % 251));
    fs.writeFileSync(path.join(updates, "tovrin-vyre_1.0.4.tar.gz"), pkg);
    const manifest = { ...release, platforms: { "linux-x86_64": { ...release.platforms["linux-x86_64"], url: `${t.url}/updates/tovrin-vyre_1.0.4.tar.gz` } } };
    fs.writeFileSync(path.join(updates, "latest.json"), JSON.stringify(manifest));
    const j = await fetch(`${t.url}/updates/latest.json`);
    assert.equal(j.status, 200);
    assert.match(j.headers.get("content-type") ?? "", /application\/json/);
    assert.deepEqual(await j.json(), manifest);
    const p = await fetch(manifest.platforms["linux-x86_64"].url);
    assert.equal(p.status, 200);
    assert.equal(p.headers.get("content-length"), String(pkg.length));
    assert.ok(Buffer.from(await p.arrayBuffer()).equals(pkg));
  });

  it("test control drops the content length", async () => {
    fs.writeFileSync(path.join(updates, "pkg.bin"), "abc");
    await t.api("POST", "/__test/updates", { body: { chunked: true } });
    const r = await fetch(`${t.url}/updates/pkg.bin`);
    assert.equal(r.headers.get("content-length"), null);
    assert.equal(await r.text(), "abc");
  });

  const refused = ["../secret.key", "..%2Fsecret.key", "%2e%2e/secret.key", ".hidden", "missing.bin", "sub/../../secret.key", "link.txt"];
  for (const name of refused) {
    it(`refuses ${name}`, async () => {
      fs.writeFileSync(path.join(updates, ".hidden"), "h");
      fs.symlinkSync(path.join(outside, "secret.txt"), path.join(updates, "link.txt"));
      const r = await fetch(`${t.url}/updates/${name}`);
      assert.equal(r.status, 404);
      assert.ok(!(await r.text()).includes("outside"));
    });
  }

  it("a published release is offered with its package and signature, and taken down again", async () => {
    const pkg = path.join(outside, "tovrin-vyre_1.0.5_amd64.tar.gz");
    fs.writeFileSync(pkg, "package-bytes");
    const signature = signRelease(secretKey, pkg, "1.0.5");
    assert.match(trustedComment(signature) ?? "", /^timestamp:\d+\tfile:tovrin-vyre_1\.0\.5_amd64\.tar\.gz\tversion:1\.0\.5$/);
    const latest = publishRelease({
      dataDir: t.dataDir,
      baseUrl: t.url + "/",
      version: "1.0.5",
      packageFile: pkg,
      signature: signature + "\n",
      notes: "- Новое",
      pubDate: "2025-07-01T00:00:00Z",
    });
    const served = await (await fetch(`${t.url}/updates/latest.json`)).json();
    assert.deepEqual(served, latest);
    assert.deepEqual(served.platforms["linux-x86_64"], {
      url: `${t.url}/updates/tovrin-vyre_1.0.5_amd64.tar.gz`,
      signature: signature.trim(),
    });
    assert.equal(await (await fetch(served.platforms["linux-x86_64"].url)).text(), "package-bytes");
    unpublishRelease(t.dataDir);
    assert.equal((await fetch(`${t.url}/updates/latest.json`)).status, 204);
  });

  // A release's signature must name what it signs: an older package cannot go out as newer.
  const signed = (file: string, comment: string) => {
    const out = `${file}.minisig`;
    const r = spawnSync("minisign", ["-S", "-s", secretKey, "-m", file, "-x", out, ...(comment ? ["-t", comment] : [])], { encoding: "utf8" });
    assert.equal(r.status, 0, r.stderr);
    return fs.readFileSync(out, "utf8");
  };
  const misnamed: { name: string; comment: (file: string) => string }[] = [
    { name: "an older version", comment: (f) => releaseComment(f, "1.0.4") },
    { name: "another file", comment: () => releaseComment("tovrin-vyre_1.0.4.AppImage", "1.0.5") },
    { name: "the version twice", comment: (f) => `${releaseComment(f, "1.0.5")}\tversion:1.0.4` },
    { name: "nothing (the tool's default comment)", comment: () => "" },
  ];
  for (const c of misnamed) {
    it(`publish refused: the signature names ${c.name}`, () => {
      const file = path.join(outside, "tovrin-vyre_1.0.5.AppImage");
      fs.writeFileSync(file, "package-bytes");
      const signature = signed(file, c.comment("tovrin-vyre_1.0.5.AppImage"));
      for (const form of [signature, Buffer.from(signature).toString("base64")])
        assert.throws(
          () => publishRelease({ dataDir: t.dataDir, baseUrl: t.url, version: "1.0.5", packageFile: file, signature: form }),
          /trusted comment does not name version 1\.0\.5 and file tovrin-vyre_1\.0\.5\.AppImage/,
        );
      assert.equal(fs.existsSync(path.join(updates, "latest.json")), false);
    });
  }

  const badReleases: { name: string; version: string; file: string; error: RegExp }[] = [
    { name: "version not semantic", version: "1.0", file: "ok.tar.gz", error: /semantic/ },
    { name: "package named latest.json", version: "1.0.5", file: "latest.json", error: /unsuitable/ },
    { name: "hidden package name", version: "1.0.5", file: ".pkg", error: /unsuitable/ },
  ];
  for (const c of badReleases) {
    it(`publish refused: ${c.name}`, () => {
      const file = path.join(outside, c.file);
      fs.writeFileSync(file, "x");
      assert.throws(
        () => publishRelease({ dataDir: t.dataDir, baseUrl: t.url, version: c.version, packageFile: file, signature: "s" }),
        c.error,
      );
    });
  }
});
