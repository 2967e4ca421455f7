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

// "/auth/oauth/<provider>?next=<bridge path>" leads to the bridge page.
let bridge = url;
if (url.pathname.startsWith("/auth/oauth/")) bridge = new URL(url.searchParams.get("next"), url.origin);
const redirect = new URL(bridge.searchParams.get("redirect_uri"));
const token = process.env.FAKE_BROWSER_TOKEN ?? "tok-123";
if (token) redirect.searchParams.set("token", token);
const res = await fetch(redirect);
log(`callback ${res.status} ${(await res.text()).includes("tovrinvyre://auth/done") ? "done-page" : "other-page"}`);
