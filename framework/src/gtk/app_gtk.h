/*
 * Declares a desktop application built on GTK and WebKit, where GtkApp owns the windows and tray
 * icons and each WebWindow joins a GTK window to a web view. Calls from a page arrive in a
 * window's static callbacks, and GtkApp::handle_message takes the value together with the object
 * that carries the reply. Traffic towards the page goes through the window's DeliveryQueue.
 * Construction and start-up are separate steps, because start() and create() return a Result and a
 * constructor cannot. Windows and queues hold the app by reference, so it must outlive them.
 */
#pragma once
#include "../core/router.h"
#include "framework/app.h"
#include "gobject_ptr.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace framework::gtkimpl {

class GtkApp;

// The platform's tray icon (tray_*.cpp).
std::unique_ptr<TrayIcon> make_tray_icon(GtkApp& app, TrayConfig cfg);

// The ordered path from the host to one page (see framework/README.md, Delivery).
class DeliveryQueue final : public DeliverySink, public std::enable_shared_from_this<DeliveryQueue> {
public:
  explicit DeliveryQueue(GtkApp& app) : app_(app) {}
  void push(std::string item) override;
  void attach(WebKitWebView* view) { view_ = view; }
  void reset_page();
  void detach();

private:
  void flush();
  void flight_done();

  // A plain reference: the queue is shared, so a copy of its shared_ptr may outlive the window,
  // but it must not outlive the app.
  GtkApp& app_;
  std::mutex m_;
  std::string pending_;
  bool scheduled_ = false;
  bool in_flight_ = false;
  bool closed_ = false;
  // Borrowed. attach() stores the pointer without taking a reference, so the queue does not keep
  // the view alive.
  WebKitWebView* view_ = nullptr;
};

class WebWindow final : public Window {
public:
  WebWindow(GtkApp& app, WindowConfig cfg);
  ~WebWindow() override;
  Result<void> create();

  WebKitWebView* view() const { return view_; }
  // The document the page runs now (the last one committed) comes from the asset origin.
  // A provisional load elsewhere does not change it: that load may still be refused.
  bool document_on_assets() const { return document_on_assets_; }
  const std::shared_ptr<DeliveryQueue>& queue() const { return queue_; }

  const std::string& label() const override { return cfg_.label; }
  AppHandle& app() override;
  void show() override;
  void hide() override;
  void set_focus() override;
  void minimize() override;
  void unminimize() override;
  void maximize() override;
  void unmaximize() override;
  void toggle_maximize() override;
  void center() override;
  void close() override;
  void destroy() override;
  bool is_visible() const override;
  bool is_focused() const override;
  bool is_maximized() const override;
  bool is_minimized() const override;
  bool is_decorated() const override;
  bool is_resizable() const override;
  bool is_always_on_top() const override;
  std::string title() const override;
  double scale_factor() const override;
  Json inner_size() const override;
  Json outer_size() const override;
  Json outer_position() const override;
  void set_title(const std::string& title) override;
  void set_size(int width, int height) override;
  void set_min_size(int width, int height) override;
  void set_position(int x, int y) override;
  void set_resizable(bool on) override;
  void set_focusable(bool on) override;
  void set_always_on_top(bool on) override;
  Result<void> set_ignore_cursor_events(bool on) override;
  Result<void> start_dragging() override;
  Result<void> set_content_protected(bool on) override;
  Result<void> request_user_attention(std::optional<Attention> kind) override;
  std::vector<MonitorInfo> monitors() const override;
  std::optional<MonitorInfo> current_monitor() const override;
  std::optional<MonitorInfo> primary_monitor() const override;
  Result<Point> cursor_position() const override;
  // Answered from the configuration, not from GTK, so cfg_.focusable has to be kept in step when
  // the setting changes.
  bool is_focusable() const override { return cfg_.focusable; }

private:
  GtkWidget* with_resize_edges(GtkWidget* content);
  // The callbacks are static because GLib calls plain C functions. The window comes back as the
  // last argument, so it must stay at one address for as long as a signal is connected.
  static gboolean on_edge_press(GtkWidget*, GdkEventButton*, WebWindow*);
  static void on_edge_realize(GtkWidget*, WebWindow*);
  void install_scripts();
  static void disable_throttling(WebKitSettings* settings);
  // The reply object lets the answer come after this callback returns, but then the callee needs
  // its own reference to it.
  static gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, WebWindow*);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, WebWindow*);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, WebWindow*);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, WebWindow*);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError*, WebWindow*);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, WebWindow*);
  void apply_background();
  void recover_page();
  std::string page_url() const;
  static gboolean on_button_press(GtkWidget*, GdkEventButton*, WebWindow*);
  static gboolean on_delete(GtkWidget*, GdkEvent*, WebWindow*);
  static void on_destroy(GtkWidget*, WebWindow*);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, WebWindow*);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, WebWindow*);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, WebWindow*);
  static gboolean on_state(GtkWidget*, GdkEventWindowState*, WebWindow*);

  GtkApp& app_;
  WindowConfig cfg_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GPtr<WebKitUserContentManager> ucm_;
  std::shared_ptr<DeliveryQueue> queue_;
  // Declared after ucm_, so destroyed before it: a connection asks its instance whether the
  // handler is still connected, and that instance has to be alive at that moment.
  std::vector<SignalConnection> signals_;
  int press_button_ = 0, press_x_ = 0, press_y_ = 0;
  guint32 press_time_ = 0;
  // -1 means nothing recorded yet. No real width or height is negative, so the first size reported
  // differs from it.
  int last_w_ = -1, last_h_ = -1, last_x_ = -1, last_y_ = -1;
  GdkWindowState state_ = GdkWindowState(0);
  std::vector<GtkWidget*> edges_; // resize handles of an undecorated window
  bool content_protected_ = false;
  bool document_on_assets_ = false;
  // Steady clock times, so a change of the system time cannot make an old crash look recent or a
  // recent one old.
  std::deque<std::chrono::steady_clock::time_point> crashes_; // recent ends of the web process
};

// The application and the handle given to plugins and callbacks are the same object, so a handle
// is valid exactly as long as the app.
class GtkApp final : public App, public AppHandle {
public:
  GtkApp(AppConfig config, Builder::Parts parts, std::vector<std::string> argv);
  ~GtkApp() override;
  Result<void> start();

  // App
  int run() override;
  AppHandle& handle() override { return *this; }

  // AppHandle
  const AppConfig& config() const override { return config_; }
  Runtime& runtime() override { return runtime_; }
  const std::vector<std::string>& args() const override { return argv_; }
  void run_on_main(std::function<void()> fn) override;
  bool on_main_thread() const override;
  void exit(int code) override;
  Window* window(std::string_view label) override;
  std::vector<Window*> windows() override;
  Result<Window*> create_window(const WindowConfig& config) override;
  Plugin* plugin(std::string_view name) override;
  Result<TrayIcon*> create_tray(TrayConfig config) override;
  TrayIcon* tray_by_id(std::string_view id) override;
  void emit(const std::string& event, const Json& payload) override;
  void emit_to(const std::string& label, const std::string& event, const Json& payload) override;

  // For windows
  void run_on_main_later(std::function<void()> fn);
  WebKitWebContext* web_context() const { return context_.get(); }
  GdkPixbuf* icon_pixbuf() const { return icon_; }
  bool automation() const { return automation_; }
  // Tests presence, not content: FW_DEVTOOLS=0 or an empty value also counts as set.
  bool devtools_allowed() const { return std::getenv("FW_DEVTOOLS") != nullptr; }
  const std::string& key() const { return key_; }
  const std::vector<std::string>& page_scripts() const { return page_scripts_; }
  core::EventHub& events() { return events_; }
  void window_event(WebWindow& w, WindowEvent& ev);
  void handle_message(WebWindow& w, JSCValue* value, WebKitScriptMessageReply* reply);
  void forget_window(const std::string& label);

private:
  void on_loop_ready();
  static void on_scheme_request(WebKitURISchemeRequest* req, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, GtkApp*);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, GtkApp*);

  AppConfig config_;
  Builder::Parts parts_;
  std::vector<std::string> argv_;
  std::string key_;
  core::Router router_;
  core::EventHub events_;
  // Declared after router_ and events_, so it is constructed after them and destroyed before them.
  Runtime runtime_;
  std::thread::id main_thread_;
  GMainContext* main_context_ = nullptr;
  GPtr<WebKitWebContext> context_;
  GdkPixbuf* icon_ = nullptr;
  // std::less<> lets a lookup take a string_view label without building a std::string. The map
  // owns the windows, so erasing an entry destroys the window and leaves pointers to it dangling.
  std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows_;
  // Icons keep a reference to the app. Those still here when the members are destroyed go before
  // windows_ and context_.
  std::vector<std::unique_ptr<TrayIcon>> trays_;
  std::vector<std::string> page_scripts_;
  std::size_t initialised_ = 0;
  bool automation_ = false;
  // Atomic, like exit_requested_, so another thread can access it without a lock; running_ below
  // has no such protection.
  std::atomic<int> exit_code_{0};
  std::atomic<bool> exit_requested_{false};
  bool running_ = false;
};

} // namespace framework::gtkimpl
