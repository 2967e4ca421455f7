#!/usr/bin/env node
// Stands in for the desktop's browser as "xdg-open": it follows the account site's sign-in
// URL the way the site would and calls the loopback redirect with a token. What it did is
// appended to $FAKE_BROWSER_LOG. When the file $FAKE_BROWSER_MODE_FILE says "idle", it
// opens nothing (a user who never finishes signing in).
import { appendFileSync, existsSync, readFileSync } from "node:fs";

const url = new URL(process.argv[2]);
const log = (line) => process.env.FAKE_BROWSER_LOG && appendFileSync(process.env.FAKE_BROWSER_LOG, line + "\n");
log("open " + url.href);
const modeFile = process.env.FAKE_BROWSER_MODE_FILE;
if (modeFile && existsSync(modeFile) && readFileSync(modeFile, "utf8").trim() === "idle") process.exit(0);

// With $FAKE_BROWSER_SITE the stand-in service's own account pages do the work: the
// provider's consent page is submitted with "allow" and its redirect followed.
const site = process.env.FAKE_BROWSER_SITE;
if (site && url.pathname.startsWith("/auth/oauth/")) {
  const form = new URLSearchParams({ next: url.searchParams.get("next"), decision: "allow", email: "browser-user@google.test" });
  const r = await fetch(site + url.pathname, { method: "POST", body: form, redirect: "manual" });
  const to = r.headers.get("location");
  log(`site ${r.status} ${to ? new URL(to).pathname : "-"}`);
  if (to) {
    const res = await fetch(to);
    log(`callback ${res.status} ${(await res.text()).includes("tovrinvyre://auth/done") ? "done-page" : "other-page"}`);
  }
  process.exit(0);
}

// "/auth/oauth/<provider>?next=<bridge path>" leads to the bridge page.
let bridge = url;
if (url.pathname.startsWith("/auth/oauth/")) bridge = new URL(url.searchParams.get("next"), url.origin);
const redirect = new URL(bridge.searchParams.get("redirect_uri"));
const token = process.env.FAKE_BROWSER_TOKEN ?? "tok-123";
if (token) redirect.searchParams.set("token", token);
const res = await fetch(redirect);
log(`callback ${res.status} ${(await res.text()).includes("tovrinvyre://auth/done") ? "done-page" : "other-page"}`);
