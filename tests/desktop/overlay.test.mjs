// The in-game overlay in the real program: the hot key creates the transparent,
// click-through "overlay" window at the chosen corner, and it shows the voice room that the
// main window is in, with its members, as the main window's state changes.
import { test, before, after, describe } from "node:test";
import assert from "node:assert/strict";
import { Desktop, Program, freePort, paths } from "./lib/harness.mjs";
import { startDevserver } from "./lib/devserver.mjs";
import { x11 } from "./lib/pyservice.mjs";

let desktop, program, dev, mainHandle, overlayHandle;

const invoke = (cmd, args = {}) =>
  program.value(`return await window.__WV_IPC__.invoke(args[0], args[1]);`, cmd, args);

// The overlay page's card as plain data.
const overlayCard = `const card = document.querySelector('[data-testid="overlay-card"]');
  return {
    transparent: document.documentElement.classList.contains("tv-overlay"),
    corner: document.querySelector(".tv-ov-page")?.dataset.corner ?? null,
    channel: card?.querySelector(".tv-ov-channel")?.textContent ?? null,
    count: card?.querySelector(".tv-ov-count")?.textContent ?? null,
    members: [...(card?.querySelectorAll(".tv-ov-member") ?? [])].map((li) => ({
      name: li.querySelector(".tv-ov-name").textContent,
      self: !!li.querySelector(".tv-ov-self"),
      flag: li.querySelector(".tv-ov-flag")?.title ?? null,
    })),
    hint: document.querySelector('[data-testid="overlay-hint"]')?.textContent ?? null,
  };`;

async function inOverlay(body, pred, timeoutMs = 10000) {
  await program.request("POST", `/session/${program.session}/window`, { handle: overlayHandle });
  try {
    const end = Date.now() + timeoutMs;
    for (;;) {
      const v = await program.value(body).catch(() => null);
      if (v && pred(v)) return v;
      if (Date.now() > end) throw new Error(`the overlay never showed it: ${JSON.stringify(v)}`);
      await new Promise((r) => setTimeout(r, 100));
    }
  } finally {
    await program.request("POST", `/session/${program.session}/window`, { handle: mainHandle });
  }
}

describe("in-game overlay", () => {
  before(async () => {
    dev = await startDevserver();
    const { demo_password } = await (await fetch(`${dev.url}/__test/state`)).json();
    const tokens = await (
      await fetch(`${dev.url}/api/v1/auth/tovrin`, {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify({ email: "demo", password: demo_password }),
      })
    ).json();
    // Nothing listens there: with two servers the page probes and picks the service.
    const dead = `http://127.0.0.1:${await freePort()}`;
    desktop = await Desktop.start();
    program = await Program.start(desktop, paths.program);
    await program.waitFor(`return !!window.__WV_IPC__ && document.readyState === "complete";`);
    // Signed in as the demo account of this test's service, the overlay at the lower left.
    await program.value(
      `localStorage.setItem("tv-lang", "ru");
       localStorage.setItem("tv-seen-changelog-version", "1.0.0");
       localStorage.setItem("tovrin-settings", JSON.stringify({ state: { servers: [args[0], args[2]], overlayCorner: "bottom-left" }, version: 0 }));
       localStorage.setItem("tovrin-auth", JSON.stringify({ state: { accessToken: args[1].access_token, refreshToken: args[1].refresh_token, userId: args[1].user_id, username: args[1].username, tovrinToken: null }, version: 0 }));
       window.__before = true;
       setTimeout(() => location.reload(), 0);`,
      dev.url,
      tokens,
      dead,
    );
    await program.waitFor(`return !window.__before && !!window.__tvVoice && !!document.querySelector('[data-testid="signed-in"]');`, {
      timeoutMs: 20000,
    });
    // The gateway is up: the friend's user record and presence arrive with READY.
    await program.waitFor(`return !!window.__tvChat.getState().users["1002"];`, { timeoutMs: 20000 });
    mainHandle = await program.request("GET", `/session/${program.session}/window`);
  });

  after(async () => {
    await program?.close();
    await desktop?.close();
    await dev?.stop();
  });

  test("the hot key creates the transparent, click-through window at the chosen corner", async () => {
    await program.value(`await window.__tvVoice.join("3005");`);
    assert.equal((await program.value(`return window.__tvVoice.state();`)).channelId, "3005");
    // The friend joins the same room, as the gateway reports it.
    await fetch(`${dev.url}/__test/gateway/dispatch`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({
        user: "demo",
        t: "VOICE_STATE_UPDATE",
        d: { user_id: "1002", channel_id: "3005", guild_id: "2001", muted: true, deafened: false },
      }),
    });
    await program.waitFor(`return window.__tvVoice.presence()["1002"] === "3005";`);

    assert.deepEqual(await invoke("plugin:window|get_all_windows"), ["main"]);
    await x11.keys(desktop, "Shift_L", "F10");
    await program.waitFor(`return (await window.__WV_IPC__.invoke("plugin:window|get_all_windows")).includes("overlay")
      && await window.__WV_IPC__.invoke("plugin:window|is_visible", { label: "overlay" });`);

    const x = await x11.window(desktop, "Tovrin Vyre overlay");
    assert.equal(x.mapped, true);
    assert.equal(x.depth, 32, "a transparent (RGBA) window");
    assert.equal(x.decorations, 0);
    assert.equal(x.inputRectangles, 0, "clicks pass through");
    assert.equal(x.acceptsInput, false);
    assert.ok(x.netWmState.includes("_NET_WM_STATE_ABOVE"), x.netWmState.join());
    // Lower left of the 1400 × 900 screen: 16 px from the left, 64 px above the bottom.
    assert.deepEqual(await invoke("plugin:window|outer_position", { label: "overlay" }), { x: 16, y: 900 - 340 - 64 });
    assert.deepEqual(await invoke("plugin:window|inner_size", { label: "overlay" }), { width: 216, height: 340 });
  });

  test("the overlay shows the room and its members from the main window's state", async () => {
    const handles = await program.request("GET", `/session/${program.session}/window/handles`);
    overlayHandle = handles.find((h) => h !== mainHandle);
    assert.ok(overlayHandle, "WebDriver sees the overlay's page");

    const shown = await inOverlay(overlayCard, (v) => v.members.length === 2);
    assert.equal(shown.transparent, true);
    assert.equal(shown.corner, "bottom-left");
    assert.equal(shown.count, "2");
    assert.deepEqual(shown.members, [
      { name: "Демо", self: true, flag: null },
      { name: "Друг", self: false, flag: "Микрофон выключен" },
    ]);
    assert.equal(shown.hint, "Оверлей Tovrin Vyre · Shift+F10 — скрыть");

    // The own microphone off shows at once; the hint is gone after its few seconds.
    await program.value(`window.__tvVoice.mute(true);`);
    const muted = await inOverlay(overlayCard, (v) => v.members[0]?.flag === "Микрофон выключен" && v.hint === null, 12000);
    assert.equal(muted.members[0].name, "Демо");

    // Leaving voice empties it.
    await program.value(`window.__tvVoice.leave();`);
    await inOverlay(overlayCard, (v) => v.channel === null && v.members.length === 0);
  });

  test("the hot key hides the window again", async () => {
    await x11.keys(desktop, "Shift_L", "F10");
    await program.waitFor(`return !(await window.__WV_IPC__.invoke("plugin:window|is_visible", { label: "overlay" }));`);
  });
});
