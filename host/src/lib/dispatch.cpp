// The program's command table: name matching, quick commands, and task commands started on
// the runtime.
#include "host/app.h"

#include "assistant/commands.h"
#include "framework/opener.h"
#include "host/capture.h"
#include "host/games.h"
#include "host/wg.h"
#include "signin/browser_login.h"

#include <array>
#include <string_view>

namespace host {

// Identifies the current browser login attempt. A login task carries the number taken at its
// start, and a cancel increments the counter so that the two no longer agree.
std::atomic<std::uint64_t> login_generation{0};

namespace {

// Not owned. It is null until set_application runs, and the handlers below use it unchecked, so it
// must be set before a command is delivered.
framework::AppHandle* g_app = nullptr;
namespace args = framework::args;
using framework::Invocation;
using framework::Json;
using framework::Task;

// unknown has no row in the name tables, so match cannot return it.
enum class Cmd {
  greet,
  wg_status,
  tovrin_llm,
  detect_game,
  set_tray_unread,
  wg_tunnel_state,
  tovrin_llm_stream,
  tovrin_llm_status,
  set_close_to_tray,
  wg_install_tunnel,
  wg_uninstall_tunnel,
  tovrin_browser_login,
  list_capture_windows,
  set_exclude_from_capture,
  tovrin_browser_login_cancel,
  unknown,
};

struct Name {
  std::string_view text;
  Cmd cmd;
};

// Known names by byte length, in the order they are compared.
std::optional<Cmd> match(std::string_view name) {
  // A row must sit in the table for its exact byte length and that length needs a case in the
  // switch, or the name can never match. "wg_status" has 9 bytes and belongs in k9.
  static constexpr Name k5[] = {{"greet", Cmd::greet}};
  static constexpr Name k9[] = {{"wg_status", Cmd::wg_status}};
  static constexpr Name k10[] = {{"tovrin_llm", Cmd::tovrin_llm}};
  static constexpr Name k11[] = {{"detect_game", Cmd::detect_game}};
  static constexpr Name k15[] = {{"set_tray_unread", Cmd::set_tray_unread}, {"wg_tunnel_state", Cmd::wg_tunnel_state}};
  static constexpr Name k17[] = {{"tovrin_llm_stream", Cmd::tovrin_llm_stream},
                                 {"tovrin_llm_status", Cmd::tovrin_llm_status},
                                 {"set_close_to_tray", Cmd::set_close_to_tray},
                                 {"wg_install_tunnel", Cmd::wg_install_tunnel}};
  static constexpr Name k19[] = {{"wg_uninstall_tunnel", Cmd::wg_uninstall_tunnel}};
  static constexpr Name k20[] = {{"tovrin_browser_login", Cmd::tovrin_browser_login},
                                 {"list_capture_windows", Cmd::list_capture_windows}};
  static constexpr Name k24[] = {{"set_exclude_from_capture", Cmd::set_exclude_from_capture}};
  static constexpr Name k27[] = {{"tovrin_browser_login_cancel", Cmd::tovrin_browser_login_cancel}};
  auto find = [&](auto& table) -> std::optional<Cmd> {
    for (const auto& n : table)
      if (n.text == name) return n.cmd;
    return std::nullopt;
  };
  switch (name.size()) {
  case 5: return find(k5);
  case 9: return find(k9);
  case 10: return find(k10);
  case 11: return find(k11);
  case 15: return find(k15);
  case 17: return find(k17);
  case 19: return find(k19);
  case 20: return find(k20);
  case 24: return find(k24);
  case 27: return find(k27);
  default: return std::nullopt;
  }
}

// Rejects the call when r holds an error and returns true. The caller must then return at once,
// since the invocation has already been answered.
template <class T> bool fail(const Invocation& inv, const framework::Result<T>& r) {
  if (r.ok()) return false;
  inv.reject(r.error());
  return true;
}

// ---- quick commands -----------------------------------------------------------------

void greet(const Invocation& inv) {
  // take_string is used here where the task commands use string; the value is needed only to build
  // the reply.
  auto name = args::take_string(inv, "name");
  if (fail(inv, name)) return;
  constexpr std::string_view head = "Hello, ", tail = "! You've been greeted from C++!";
  std::string text;
  text.reserve(head.size() + name.value().size() + tail.size());
  text.append(head).append(name.value()).append(tail);
  inv.resolve(std::move(text));
}

// Both arguments are read before anything changes, so a bad mention leaves the tooltip as it was.
void set_tray_unread(const Invocation& inv) {
  auto count = args::u32(inv, "count");
  if (fail(inv, count)) return;
  auto mention = args::boolean(inv, "mention");
  if (fail(inv, mention)) return;
  // A missing tray icon or a failed update does not fail the command; the call still resolves with
  // null.
  if (auto* tray = g_app->tray_by_id("tv-tray")) (void)tray->set_tooltip(unread_tooltip(count.value(), mention.value()));
  if (mention.value()) {
    if (auto* w = g_app->window("main"))
      if (!w->is_focused()) (void)w->request_user_attention(framework::Attention::Informational);
  }
  inv.resolve(nullptr);
}

void set_close_to_tray(const Invocation& inv) {
  auto enabled = args::boolean(inv, "enabled");
  if (fail(inv, enabled)) return;
  // Relaxed order is enough because the flag publishes no other data; handle_window_event reads it
  // alone when the window is asked to close.
  close_to_tray.store(enabled.value(), std::memory_order_relaxed);
  inv.resolve(nullptr);
}

// Resolves true when the protection was applied and false for a call from a window other than
// "main", which is left unchanged. A missing window or a failed change is a rejection. The
// argument is checked first, so another window still gets an error for a bad enabled.
void set_exclude_from_capture(const Invocation& inv) {
  if (!inv.webview_is_window()) return inv.reject("current webview is not a window's webview");
  auto enabled = args::boolean(inv, "enabled");
  if (fail(inv, enabled)) return;
  if (inv.window_label() != "main") return inv.resolve(false);
  auto* w = g_app->window("main");
  if (!w) return inv.reject("window not found: main");
  auto r = w->set_content_protected(enabled.value());
  if (!r) return inv.reject(r.error());
  inv.resolve(true);
}

// ---- task commands ------------------------------------------------------------------

Task wg_task(Invocation inv, Cmd cmd) {
  // inv is a by-value parameter, so the coroutine frame keeps its own copy after dispatch_command
  // has returned. name is needed by all three commands, conf by the install alone.
  auto name = args::string(inv, "name");
  if (fail(inv, name)) co_return;
  if (cmd == Cmd::wg_tunnel_state) co_return inv.answer(wg_tunnel_state(name.value()));
  if (cmd == Cmd::wg_uninstall_tunnel) co_return inv.answer(wg_uninstall_tunnel(name.value()));
  auto conf = args::string(inv, "conf");
  if (fail(inv, conf)) co_return;
  inv.answer(wg_install_tunnel(name.value(), conf.value()));
}

Task capture_task(Invocation inv) {
  auto with_thumbs = args::opt_boolean(inv, "withThumbs");
  if (fail(inv, with_thumbs)) co_return;
  // The listing runs on the blocking pool so that it does not hold up the runtime's other tasks.
  // The flag is captured by value, and the reply is built after the coroutine resumes.
  auto list = co_await g_app->runtime().blocking([w = with_thumbs.value()] { return list_capture_windows(w); });
  inv.resolve(capture_windows_json(list));
}

Task detect_game_task(Invocation inv) {
  auto game = co_await g_app->runtime().blocking([] { return detect_running_game(); });
  inv.resolve(detect_game_json(game));
}

Task browser_login_task(Invocation inv, std::uint64_t generation) {
  auto provider = args::opt_string(inv, "provider");
  if (fail(inv, provider)) co_return;
  // The closure owns the provider string because prov below is only a view into it; the view stays
  // valid for as long as the login call runs.
  auto job = [p = provider.value(), generation] {
    // The result is inverted for the login code: nullopt means the browser was opened, and a
    // string is the error text.
    auto open = [](const std::string& url) -> std::optional<std::string> {
      auto r = framework::open_with_desktop(url);
      if (r) return std::nullopt;
      return r.error();
    };
    auto forward = [] { show_main_window(*g_app); };
    std::optional<std::string_view> prov;
    if (p) prov = *p;
    // Receives the shared counter by reference and this attempt's own number by value, so a cancel
    // made during the login shows as a difference between them.
    return signin::browser_login_for(signin::ACCOUNT_SITE_ORIGIN, prov, open, forward, login_generation, generation);
  };
  auto result = co_await g_app->runtime().blocking(job);
  if (result.ok()) inv.resolve(result.value());
  else inv.reject(result.error());
}

// The assistant's tasks read their own arguments and run their workers on the blocking pool.
Task assistant_task(Invocation inv, Cmd cmd) {
  // This is a plain function, not a coroutine: it picks a task and hands it back for
  // dispatch_command to spawn. inv is moved because the chosen task takes it over.
  auto& rt = g_app->runtime();
  if (cmd == Cmd::tovrin_llm_status) return assistant::tovrin_llm_status(rt, std::move(inv));
  if (cmd == Cmd::tovrin_llm_stream) return assistant::tovrin_llm_stream(rt, std::move(inv));
  return assistant::tovrin_llm(rt, std::move(inv));
}

} // namespace

framework::AppHandle* application() { return g_app; }
void set_application(framework::AppHandle* app) { g_app = app; }

// A count of 0 gives the bare product name even when mention is true. A count of 3 with a mention
// gives "Tovrin Vyre — 3 непрочитанных, есть упоминания".
std::string unread_tooltip(std::uint32_t count, bool mention) {
  if (count == 0) return "Tovrin Vyre";
  std::string s = "Tovrin Vyre — " + std::to_string(count) + " непрочитанных";
  if (mention) s += ", есть упоминания";
  return s;
}

// Returns false, with the call unanswered, when the name is not in the table. True means the
// command was taken up, even if it was rejected; the spawned commands may answer after this
// function has returned.
bool dispatch_command(const Invocation& inv) {
  auto cmd = match(inv.command());
  if (!cmd) return false;
  auto& rt = g_app->runtime();
  switch (*cmd) {
  case Cmd::greet: greet(inv); break;
  case Cmd::wg_status: inv.resolve(wg_status()); break;
  case Cmd::set_tray_unread: set_tray_unread(inv); break;
  case Cmd::set_close_to_tray: set_close_to_tray(inv); break;
  case Cmd::set_exclude_from_capture: set_exclude_from_capture(inv); break;
  case Cmd::tovrin_browser_login_cancel:
    // Makes every number handed out so far stale. It is harmless when no login is running, and the
    // answer is null either way.
    login_generation.fetch_add(1);
    inv.resolve(nullptr);
    break;
  case Cmd::wg_tunnel_state:
  case Cmd::wg_install_tunnel:
  case Cmd::wg_uninstall_tunnel: rt.spawn(wg_task(inv, *cmd)); break;
  case Cmd::list_capture_windows: rt.spawn(capture_task(inv)); break;
  case Cmd::detect_game: rt.spawn(detect_game_task(inv)); break;
  case Cmd::tovrin_browser_login:
    // The generation is taken here, on the thread that delivered the call: a cancel or a
    // newer start delivered after it always supersedes it, whenever its task begins.
    rt.spawn(browser_login_task(inv, signin::take_login_generation(login_generation)));
    break;
  case Cmd::tovrin_llm:
  case Cmd::tovrin_llm_stream:
  case Cmd::tovrin_llm_status: rt.spawn(assistant_task(inv, *cmd)); break;
  case Cmd::unknown: return false;
  }
  return true;
}

} // namespace host
