/*
 * Times start-up from static initialisation and prints each named mark once. Native code calls
 * mark directly; the page reports through a script message handler that attach registers and
 * presence_script posts to. Both of these do nothing without a selector, so they must run under
 * the same environment.
 */
#include "start_trace.h"

#include "framework/json.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

namespace framework::gtkimpl::trace {

namespace {
// Static initialisation: as close to the process start as the program itself can see.
const auto kStart = std::chrono::steady_clock::now();
// The name also appears literally in the signal detail in attach and in the script text; the three
// must match.
constexpr const char* kHandler = "__wv_trace";

const char* setting() { return std::getenv("FW_TRACE_START"); }

std::string selector() {
  const char* s = setting();
  // "1" or an empty value turns on the native marks without watching the page.
  if (!s || !*s || std::string_view(s) == "1") return {};
  return s;
}

void on_report(WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer) {
  g_autofree char* what = jsc_value_to_string(webkit_javascript_result_get_js_value(r));
  if (what && std::string_view(what) == "dom_content_loaded") mark("dom_content_loaded");
  else mark("present");
}
} // namespace

bool enabled() { return setting() != nullptr; }

void mark(const char* name) {
  if (!enabled()) return;
  static std::mutex m;
  static std::set<std::string> seen;
  std::lock_guard lock(m);
  // insert reports whether the name is new, so a reloaded page that reports again prints nothing.
  if (!seen.insert(name).second) return;
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - kStart).count();
  std::printf("fw-trace %s_ms %.1f\n", name, ms);
  // Standard output is block buffered into a pipe; without the flush a reader would get the mark
  // late.
  std::fflush(stdout);
}

void attach(WebKitUserContentManager* ucm) {
  if (selector().empty()) return;
  // Connected before the handler is registered, so no message can arrive without a listener.
  g_signal_connect(ucm, "script-message-received::__wv_trace", G_CALLBACK(on_report), nullptr);
  webkit_user_content_manager_register_script_message_handler(ucm, kHandler);
}

void detach(WebKitUserContentManager* ucm) {
  if (selector().empty()) return;
  webkit_user_content_manager_unregister_script_message_handler(ucm, kHandler);
  g_signal_handlers_disconnect_by_func(ucm, reinterpret_cast<gpointer>(&on_report), nullptr);
}

std::string presence_script() {
  std::string sel = selector();
  if (sel.empty()) return {};
  // Written as JSON text, the selector becomes a quoted and escaped script literal, so quotes
  // inside it do not end the string.
  return "(() => { const sel = " + to_text(Json(sel)) +
         "; const seen = () => { if (!document.querySelector(sel)) return false;"
         " window.webkit.messageHandlers.__wv_trace.postMessage('present'); return true; };"
         " const o = new MutationObserver(() => { if (seen()) o.disconnect(); });"
         " o.observe(document, { childList: true, subtree: true });"
         " document.addEventListener('DOMContentLoaded', () =>"
         " window.webkit.messageHandlers.__wv_trace.postMessage('dom_content_loaded'), { once: true }); })();";
}

} // namespace framework::gtkimpl::trace
