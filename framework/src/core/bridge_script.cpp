/*
 * Produces the script that gives a page its window.__WV_IPC__ object, and the random key that the
 * script attaches to each message it posts to the host. In the page, invoke() posts a call under a
 * fresh id and settles its promise from the reply. A reply with neither "ok" nor "err" means the
 * answer comes later through deliver(), which matches it by id; whichever of the two arrives first
 * is parked in a map until the other turns up. deliver() also passes events to functions
 * registered with transformCallback().
 */
#include "bridge_script.h"

#include "framework/json.h"

#include <sys/random.h>

#include <cstdio>

namespace framework::core {

namespace {
// Kept in a closure: page scripts can call invoke() but never read the key.
constexpr std::string_view kBridge = R"JS((function () {
  "use strict";
  if (window.__WV_IPC__) return;
  const KEY = __KEY__;
  const post = window.webkit.messageHandlers.__wv_ipc;
  const callbacks = new Map();
  const pending = new Map();
  // A queued answer can be delivered before the reply that says "later" has been read.
  const early = new Map();
  // Ids start at a random point so that items queued for a previous page never meet a
  // callback of the next one.
  let nextId = (crypto.getRandomValues(new Uint32Array(1))[0] >>> 2) + 1;
  const newId = () => { nextId = nextId >= 0xfffffff0 ? 1 : nextId + 1; return nextId; };

  function transformCallback(fn, once) {
    const id = newId();
    callbacks.set(id, once ? (v) => { callbacks.delete(id); fn && fn(v); } : (v) => fn && fn(v));
    return id;
  }
  function unregisterCallback(id) { callbacks.delete(id); }

  // Small calls travel as JSON text (the cheapest for many small values); a call holding
  // long strings travels as a value, cloned to the host as it is, so that its strings are
  // never copied into text and parsed out again. The host answers in the same way.
  const LONG_STRING = 4096, LONG_TOTAL = 8192;
  function holdsLongStrings(v) {
    let total = 0;
    const walk = (x, depth) => {
      if (typeof x === "string") {
        total += x.length;
        return x.length >= LONG_STRING || total >= LONG_TOTAL;
      }
      if (x === null || typeof x !== "object" || depth > 64 || typeof x.toJSON === "function") return false;
      if (Array.isArray(x)) {
        for (let i = 0; i < x.length; i++) if (walk(x[i], depth + 1)) return true;
        return false;
      }
      for (const k of Object.keys(x)) if (walk(x[k], depth + 1)) return true;
      return false;
    };
    return walk(v, 0);
  }

  // The arguments as JSON.stringify would send them (toJSON called, undefined and
  // functions left out), but as a value. Strings are not copied.
  function plain(v, key, depth) {
    if (v !== null && typeof v === "object" && typeof v.toJSON === "function") v = v.toJSON(key);
    if (v === null || typeof v !== "object") {
      if (typeof v === "bigint") throw new TypeError("BigInt value can't be serialized in JSON");
      return v;
    }
    if (depth > 200) throw new RangeError("arguments nest too deeply");
    if (Array.isArray(v)) {
      const out = new Array(v.length);
      for (let i = 0; i < v.length; i++) {
        const x = plain(v[i], String(i), depth + 1);
        out[i] = x === undefined || typeof x === "function" || typeof x === "symbol" ? null : x;
      }
      return out;
    }
    const out = {};
    for (const k of Object.keys(v)) {
      const x = plain(v[k], k, depth + 1);
      if (x !== undefined && typeof x !== "function" && typeof x !== "symbol") out[k] = x;
    }
    return out;
  }

  function invoke(cmd, args) {
    const id = newId();
    return new Promise((resolve, reject) => {
      let msg;
      try {
        const a = args === undefined ? {} : args;
        msg = holdsLongStrings(a)
          ? { k: KEY, i: id, c: String(cmd), a: plain(a, "", 0) }
          : JSON.stringify({ k: KEY, i: id, c: String(cmd), a });
      } catch (e) {
        reject(String(e));
        return;
      }
      post.postMessage(msg).then((reply) => {
        if (typeof reply === "string") {
          try { reply = JSON.parse(reply); } catch (e) { reject("malformed IPC reply"); return; }
        }
        if (reply === null || typeof reply !== "object") { reject("malformed IPC reply"); return; }
        if ("ok" in reply) resolve(reply.ok);
        else if ("err" in reply) reject(reply.err);
        else if (early.has(id)) {
          const [kind, payload] = early.get(id);
          early.delete(id);
          if (kind === 1) resolve(payload); else reject(payload);
        } else pending.set(id, { resolve, reject });
      }, (e) => reject(String(e && e.message ? e.message : e)));
    });
  }

  function deliver(items) {
    for (const [kind, id, payload] of items) {
      if (kind === 1 || kind === 2) {
        const p = pending.get(id);
        if (!p) {
          early.set(id, [kind, payload]);
          continue;
        }
        pending.delete(id);
        if (kind === 1) p.resolve(payload); else p.reject(payload);
      } else {
        const cb = callbacks.get(id);
        if (!cb) continue;
        try { cb(payload); } catch (e) { setTimeout(() => { throw e; }); }
      }
    }
  }

  Object.defineProperty(window, "__WV_IPC__", {
    value: Object.freeze({
      invoke, transformCallback, unregisterCallback, deliver,
      metadata: Object.freeze({
        currentWindow: Object.freeze({ label: __WINDOW__ }),
        currentWebview: Object.freeze({ label: __WEBVIEW__, windowLabel: __WINDOW__ }),
      }),
    }),
    writable: false, configurable: false, enumerable: false,
  });

  // Drag region: only the marked element itself starts a move, not its children.
  document.addEventListener("mousedown", (e) => {
    if (e.button !== 0 || !(e.target instanceof Element) || !e.target.hasAttribute("data-wv-drag-region")) return;
    e.preventDefault();
    const cmd = e.detail === 2 ? "plugin:window|internal_toggle_maximize" : "plugin:window|start_dragging";
    invoke(cmd, { label: __WINDOW__ }).catch(() => {});
  });
})();
)JS";

// The search resumes behind the inserted text, so a replacement that itself contains the
// placeholder is not expanded again and the loop ends. The placeholder must not be empty.
void replace_all(std::string& s, std::string_view what, const std::string& with) {
  for (auto pos = s.find(what); pos != std::string::npos; pos = s.find(what, pos + with.size()))
    s.replace(pos, what.size(), with);
}
} // namespace

// The placeholders stand bare in the template, where JavaScript expects an expression, so each
// value is inserted as a JSON string with its quotes and escapes. With the window label main,
// "label: __WINDOW__" becomes "label: "main"", and a quote inside a label cannot end the literal
// early.
std::string bridge_script(std::string_view key, std::string_view window_label,
                          std::string_view webview_label) {
  // Works on a copy, since the template is a shared constant. The script returns at once if the
  // page already has the object, so running it twice keeps the first key and the first set of
  // callbacks.
  std::string s(kBridge);
  // Each pass scans the whole text, including what earlier passes inserted. A key made of hex
  // digits cannot contain one of the later placeholders.
  replace_all(s, "__KEY__", to_text(Json(std::string(key))));
  // This label appears in several places: the window and webview metadata and the arguments of the
  // drag-region command.
  replace_all(s, "__WINDOW__", to_text(Json(std::string(window_label))));
  replace_all(s, "__WEBVIEW__", to_text(Json(std::string(webview_label))));
  return s;
}

// Turns 16 random bytes, 128 bits, into 32 lowercase hex digits.
std::string random_key() {
  unsigned char raw[16];
  std::size_t got = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal. Only a positive
  // count moves got forward, and the next turn asks for the rest: after 10 bytes, 6 more at raw +
  // 10.
  while (got < sizeof raw) {
    // With flags 0 the call waits until the kernel's random source has been initialised, which can
    // matter early after boot.
    ssize_t n = getrandom(raw + got, sizeof raw - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  // Room for 32 digits and the terminator that snprintf writes each time.
  char hex[33];
  // The limit of 3 covers two digits and a terminator, which the next byte's digits overwrite. The
  // last turn writes at offset 30 and ends exactly at hex[32].
  for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", raw[i]);
  return std::string(hex, 32);
}

} // namespace framework::core
