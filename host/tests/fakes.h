/*
 * Implements the framework's interfaces in memory and records what the host asks of them. A test
 * builds a FakeApp, adds windows, hands it to the code under test, and then reads the recorded
 * calls, events, tray texts and exit code. Call plays the part of a web page's request: it
 * supplies the invocation and waits for the answer, which may come from another thread. The error
 * strings are switches that make chosen operations fail.
 */
#pragma once
// Stand-ins for the framework's application, windows and tray icons, so the host's
// handlers and commands run without a display.
#include "framework/app.h"

#include <condition_variable>
#include <map>
#include <mutex>

namespace fakes {

using framework::Json;

// Records calls by name in order, so a test can check a sequence such as unminimize, show, focus.
// Methods with empty bodies leave no trace.
struct FakeWindow : framework::Window {
  framework::AppHandle* owner = nullptr;
  std::string name;
  std::vector<std::string> calls;
  // A test sets focused by hand; set_focus only records the call and does not change it.
  bool focused = false, visible = true;
  // When not empty, set_content_protected fails with this text and records nothing.
  std::string protect_error;
  std::optional<framework::Attention> attention;

  FakeWindow(framework::AppHandle* app, std::string label) : owner(app), name(std::move(label)) {}
  const std::string& label() const override { return name; }
  framework::AppHandle& app() override { return *owner; }
  void show() override { calls.push_back("show"), visible = true; }
  void hide() override { calls.push_back("hide"), visible = false; }
  void set_focus() override { calls.push_back("focus"); }
  void minimize() override { calls.push_back("minimize"); }
  void unminimize() override { calls.push_back("unminimize"); }
  void maximize() override {}
  void unmaximize() override {}
  void toggle_maximize() override {}
  void center() override {}
  void close() override { calls.push_back("close"); }
  void destroy() override { calls.push_back("destroy"); }
  bool is_visible() const override { return visible; }
  bool is_focused() const override { return focused; }
  bool is_maximized() const override { return false; }
  bool is_minimized() const override { return false; }
  bool is_decorated() const override { return false; }
  bool is_resizable() const override { return true; }
  bool is_always_on_top() const override { return false; }
  std::string title() const override { return ""; }
  double scale_factor() const override { return 1; }
  Json inner_size() const override { return {}; }
  Json outer_size() const override { return {}; }
  Json outer_position() const override { return {}; }
  void set_title(const std::string&) override {}
  void set_size(int, int) override {}
  void set_min_size(int, int) override {}
  void set_position(int, int) override {}
  void set_resizable(bool) override {}
  void set_focusable(bool) override {}
  void set_always_on_top(bool) override {}
  framework::Result<void> set_ignore_cursor_events(bool) override { return {}; }
  framework::Result<void> start_dragging() override { return {}; }
  framework::Result<void> set_content_protected(bool on) override {
    if (!protect_error.empty()) return framework::error(protect_error);
    calls.push_back(on ? "protect" : "unprotect");
    return {};
  }
  framework::Result<void> request_user_attention(std::optional<framework::Attention> kind) override {
    calls.push_back("attention");
    attention = kind;
    return {};
  }
};

// Holds the configuration it was created with and updates the tooltip and menu in place, so cfg
// shows the current state.
struct FakeTray : framework::TrayIcon {
  framework::AppHandle* owner;
  framework::TrayConfig cfg;
  FakeTray(framework::AppHandle* app, framework::TrayConfig c) : owner(app), cfg(std::move(c)) {}
  const std::string& id() const override { return cfg.id; }
  framework::AppHandle& app() override { return *owner; }
  framework::Result<void> set_tooltip(const std::string& t) override {
    cfg.tooltip = t;
    return {};
  }
  std::string tooltip() const override { return cfg.tooltip; }
  framework::Result<void> set_menu(std::vector<framework::TrayMenuItem> items) override {
    cfg.menu = std::move(items);
    return {};
  }
  framework::Result<void> set_visible(bool) override { return {}; }
};

// The runtime is a real one, so spawned tasks and blocking jobs do run on other threads, while
// windows, trays and events are plain containers.
struct FakeApp : framework::AppHandle {
  framework::AppConfig cfg;
  framework::Runtime rt{2};
  std::vector<std::string> argv{"/usr/bin/tovrin-vyre"};
  // The transparent comparator lets window() search with a string_view without building a string.
  std::map<std::string, std::unique_ptr<FakeWindow>, std::less<>> wins;
  std::vector<std::unique_ptr<FakeTray>> trays;
  std::vector<std::pair<std::string, Json>> emitted;
  // exit only stores the code here and the test goes on; an empty value means exit was not
  // requested.
  std::optional<int> exit_code;
  std::string tray_error;

  FakeApp() {
    cfg.product_name = "Tovrin Vyre";
    cfg.identifier = "com.tovrin.vyre";
  }
  // Adding a label a second time replaces the window and leaves earlier references to it dangling.
  FakeWindow& add_window(const std::string& label) {
    auto& w = wins[label];
    w = std::make_unique<FakeWindow>(this, label);
    return *w;
  }
  const framework::AppConfig& config() const override { return cfg; }
  framework::Runtime& runtime() override { return rt; }
  const std::vector<std::string>& args() const override { return argv; }
  // Runs fn at once on the calling thread, so its effects are visible as soon as the call returns.
  void run_on_main(std::function<void()> fn) override { fn(); }
  bool on_main_thread() const override { return true; }
  void exit(int code) override { exit_code = code; }
  framework::Window* window(std::string_view label) override {
    auto it = wins.find(label);
    return it == wins.end() ? nullptr : it->second.get();
  }
  std::vector<framework::Window*> windows() override {
    std::vector<framework::Window*> out;
    for (auto& [_, w] : wins) out.push_back(w.get());
    return out;
  }
  // Only the label of the configuration is used.
  framework::Result<framework::Window*> create_window(const framework::WindowConfig& c) override {
    return &add_window(c.label);
  }
  framework::Plugin* plugin(std::string_view) override { return nullptr; }
  // The non-empty tray_error makes creation fail before anything is stored. Trays are held by
  // pointer, so the address returned stays valid when the vector grows.
  framework::Result<framework::TrayIcon*> create_tray(framework::TrayConfig c) override {
    if (!tray_error.empty()) return framework::error(tray_error);
    trays.push_back(std::make_unique<FakeTray>(this, std::move(c)));
    return trays.back().get();
  }
  framework::TrayIcon* tray_by_id(std::string_view id) override {
    for (auto& t : trays)
      if (t->id() == id) return t.get();
    return nullptr;
  }
  void emit(const std::string& e, const Json& p) override { emitted.emplace_back(e, p); }
  // Recorded like emit, without the target, so a test cannot tell the two apart in emitted.
  void emit_to(const std::string&, const std::string& e, const Json& p) override { emitted.emplace_back(e, p); }
};

// An invocation whose answer the test can wait for.
struct Call {
  // Shared with every Invocation made by inv(), so the state may outlive this object. The reply
  // callback captures this, however, and the Call must therefore live until its answer has come.
  std::shared_ptr<framework::CallState> state = std::make_shared<framework::CallState>();
  std::mutex m;
  std::condition_variable cv;
  std::optional<Json> reply;

  Call(std::string cmd, Json args, std::string window = "main") {
    state->command = std::move(cmd);
    state->args = std::move(args);
    state->window_label = state->webview_label = std::move(window);
    // May run on a runtime thread, hence the lock. A second answer would overwrite the first.
    state->reply = [this](Json r) {
      std::lock_guard lock(m);
      reply = std::move(r);
      cv.notify_all();
    };
  }
  framework::Invocation inv() const { return framework::Invocation(state); }
  // The predicate covers an answer that came before the wait as well as a spurious wake-up. After
  // ms milliseconds without one, the result is the string "no answer", which then fails the test's
  // comparison instead of hanging it.
  Json wait(int ms = 5000) {
    std::unique_lock lock(m);
    cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return reply.has_value(); });
    return reply.value_or(Json("no answer"));
  }
};

} // namespace fakes
