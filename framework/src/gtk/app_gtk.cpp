// The platform part of the framework: GTK windows, WebKit web views, the asset scheme and
// the script-message bridge. Everything GTK-free lives in src/core.
#include "app_gtk.h"

#include "../core/bridge_script.h"
#include "../core/builtins.h"
#include "jsc_json.h"
#include "start_trace.h"
#include "framework/assets.h"
#include "framework/opener.h"

#include <gdk/gdk.h>
#include <libsoup/soup.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace framework::gtkimpl {

namespace {

// An empty variable counts as unset. When HOME is missing as well, GLib looks the folder up in the
// user database.
std::string user_dir(const char* xdg_var, const char* fallback) {
  if (const char* v = std::getenv(xdg_var); v && *v) return v;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : g_get_home_dir()) + "/" + fallback;
}

bool on_origin(const char* uri, const std::string& origin) {
  if (!uri) return false;
  std::string_view u(uri);
  if (u.size() < origin.size() || u.compare(0, origin.size(), origin) != 0) return false;
  if (u.size() == origin.size()) return true;
  char next = u[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

// A link clicked with Alt or Meta held is not one the user wants opened in the browser
// (the opener's page script leaves those clicks alone too); the page may not open windows.
bool alt_or_meta(WebKitNavigationAction* action) {
  guint mods = webkit_navigation_action_get_modifiers(action);
  return (mods & (GDK_MOD1_MASK | GDK_META_MASK | GDK_SUPER_MASK)) != 0;
}

// Answers from the blocking pool are handed back to the main loop through this.
struct MainCall {
  // Carries a std::function through GLib's untyped pointer. It is allocated in run_on_main_later
  // and freed in run_main_call.
  std::function<void()> fn;
};

// Takes ownership of the call, so the source has to run only once: G_SOURCE_REMOVE keeps GLib from
// coming back with a freed pointer.
gboolean run_main_call(gpointer p) {
  std::unique_ptr<MainCall> call(static_cast<MainCall*>(p));
  call->fn();
  return G_SOURCE_REMOVE;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Delivery queue

// The batch is built as the script that delivers it, so that it is not copied again.
constexpr std::string_view kDeliverHead = "window.__WV_IPC__&&window.__WV_IPC__.deliver([";
// Added only when the batch leaves, so pending_ stays open for more items: pushing 1 and 2 gives
// the head, then "1,2", then this tail.
constexpr std::string_view kDeliverTail = "]);";

// May be called from any thread. Each item is pasted into the script as it is, so it has to be a
// valid JavaScript expression. Once the queue is closed, items are dropped silently.
void DeliveryQueue::push(std::string item) {
  std::lock_guard lock(m_);
  if (closed_) return;
  if (pending_.empty()) pending_.append(kDeliverHead);
  else pending_ += ',';
  pending_ += item;
  // At most one flush is posted or under way. While a batch is in flight, items only pile up here
  // and flight_done() sends them together, which keeps batches in order and limits the number of
  // script calls.
  if (!scheduled_ && !in_flight_) {
    scheduled_ = true;
    // The posted call holds a reference, so the queue outlives its window until the call has run.
    auto self = shared_from_this();
    app_.run_on_main_later([self] { self->flush(); });
  }
}

// Runs on the main thread, as it calls WebKit. The lock covers only the hand-over of the batch, so
// other threads can go on pushing while the script is evaluated.
void DeliveryQueue::flush() {
  std::string script;
  {
    std::lock_guard lock(m_);
    // Cleared before the early return as well; otherwise a flush that finds no view would stop
    // later pushes from posting another one.
    scheduled_ = false;
    if (in_flight_ || pending_.empty() || !view_) return;
    // The swap leaves pending_ empty, so the next push starts a new batch with its own head.
    script.swap(pending_);
    in_flight_ = true;
  }
  script.append(kDeliverTail);
  // The callback gets a strong reference on the heap, since the window may let go of its queue
  // before the evaluation ends. The callback takes the box over and frees it.
  auto* box = new std::shared_ptr<DeliveryQueue>(shared_from_this());
  webkit_web_view_evaluate_javascript(
      view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* res, gpointer p) {
        std::unique_ptr<std::shared_ptr<DeliveryQueue>> self(static_cast<std::shared_ptr<DeliveryQueue>*>(p));
        // The outcome of the script is not used, but the call must be finished and its value or
        // error released. flight_done() runs in both cases, as in_flight_ would otherwise stay set
        // and nothing more would be delivered.
        GError* err = nullptr;
        JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), res, &err);
        if (v) g_object_unref(v);
        if (err) g_error_free(err);
        (*self)->flight_done();
      },
      box);
}

// Sends what gathered during the flight. scheduled_ is set under the lock so that a push arriving
// between the unlock and flush() does not post a second flush.
void DeliveryQueue::flight_done() {
  bool again = false;
  {
    std::lock_guard lock(m_);
    in_flight_ = false;
    if (!pending_.empty() && !scheduled_ && view_) {
      scheduled_ = true;
      again = true;
    }
  }
  if (again) flush();
}

// Drops what was meant for the old document, the opened head included. in_flight_ stays as it is,
// because the callback of a batch already sent still has to clear it.
void DeliveryQueue::reset_page() {
  std::lock_guard lock(m_);
  pending_.clear();
}

// After this, a flush already posted finds no view and returns, and a push finds the queue closed.
// Both may still happen, as other holders can keep the queue alive longer than the window.
void DeliveryQueue::detach() {
  std::lock_guard lock(m_);
  closed_ = true;
  pending_.clear();
  view_ = nullptr;
}

// ---------------------------------------------------------------------------------------
// Window

WebWindow::WebWindow(GtkApp& app, WindowConfig cfg) : app_(app), cfg_(std::move(cfg)) {}

// The order matters: signals go first, then the queue loses its view, and the widget is destroyed
// last.
WebWindow::~WebWindow() {
  signals_.clear();
  if (queue_) queue_->detach();
  if (ucm_) webkit_user_content_manager_unregister_script_message_handler(ucm_.get(), "__wv_ipc");
  if (ucm_) trace::detach(ucm_.get());
  if (window_) {
    // window_ is cleared before the widget is destroyed, because on_destroy takes a null window_
    // to mean that this destructor is at work and returns at once.
    GtkWidget* w = window_;
    window_ = nullptr;
    gtk_widget_destroy(w);
  }
}

// Builds the window from the outside in: the toplevel, the script channel, the view, the signals,
// and only then the page load. A failure is reported only when there is no toplevel; the caller
// then drops the object.
Result<void> WebWindow::create() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window_) return error("could not create the window " + cfg_.label);
  GtkWindow* win = GTK_WINDOW(window_);
  gtk_window_set_title(win, cfg_.title.c_str());
  gtk_window_set_default_size(win, cfg_.width, cfg_.height);
  gtk_window_set_decorated(win, cfg_.decorations);
  gtk_window_set_resizable(win, cfg_.resizable);
  gtk_window_set_keep_above(win, cfg_.always_on_top);
  gtk_window_set_skip_taskbar_hint(win, cfg_.skip_taskbar);
  gtk_window_set_accept_focus(win, cfg_.focusable);
  // Focus on mapping is asked for only if the window may take focus at all.
  gtk_window_set_focus_on_map(win, cfg_.focus && cfg_.focusable);
  if (cfg_.min_width > 0 || cfg_.min_height > 0) set_min_size(cfg_.min_width, cfg_.min_height);
  // A given position wins over centering. A negative x or y counts as not given, so x = -1 with y
  // = 100 falls through to the center setting.
  if (cfg_.x >= 0 && cfg_.y >= 0) gtk_window_move(win, cfg_.x, cfg_.y);
  else if (cfg_.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  if (GdkPixbuf* icon = app_.icon_pixbuf()) gtk_window_set_icon(win, icon);
  if (cfg_.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window_);
    // The visual has to be chosen before the window is realized. Without an RGBA visual on the
    // screen the window keeps its default one.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window_, visual);
    gtk_widget_set_app_paintable(window_, TRUE);
  }

  ucm_.reset(webkit_user_content_manager_new());
  // The queue exists before the view does; attach() below gives it the view to deliver to.
  queue_ = std::make_shared<DeliveryQueue>(app_);
  install_scripts();
  // Connected before the handler is registered, so no message can arrive with nobody listening.
  signals_.emplace_back(ucm_.get(), g_signal_connect(ucm_.get(), "script-message-with-reply-received::__wv_ipc",
                                                     G_CALLBACK(&WebWindow::on_message), this));
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm_.get(), "__wv_ipc", nullptr);
  trace::attach(ucm_.get());

  // The settings are complete before the view is built with them.
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, app_.devtools_allowed());
  webkit_settings_set_enable_write_console_messages_to_stdout(settings,
                                                              std::getenv("FW_CONSOLE_STDOUT") != nullptr);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (cfg_.background_throttling == BackgroundThrottling::Disabled) disable_throttling(settings);

  // Built with g_object_new because the context, the content manager and the automation flag can
  // be set only at construction.
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app_.web_context(),
                                            "user-content-manager", ucm_.get(), "settings", settings,
                                            "is-controlled-by-automation", app_.automation() ? TRUE : FALSE,
                                            nullptr));
  // The view holds its own reference to the settings.
  g_object_unref(settings);
  view_ = WEBKIT_WEB_VIEW(view);
  queue_->attach(view_);
  if (cfg_.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  } else {
    apply_background();
  }
  gtk_container_add(GTK_CONTAINER(window_), with_resize_edges(view));

  // All handlers are in place before the first load, so that load already passes through
  // on_decide_policy and on_load_changed.
  signals_.emplace_back(view_, g_signal_connect(view_, "decide-policy", G_CALLBACK(&WebWindow::on_decide_policy), this));
  signals_.emplace_back(view_, g_signal_connect(view_, "create", G_CALLBACK(&WebWindow::on_create), this));
  signals_.emplace_back(view_, g_signal_connect(view_, "load-changed", G_CALLBACK(&WebWindow::on_load_changed), this));
  signals_.emplace_back(view_, g_signal_connect(view_, "load-failed", G_CALLBACK(&WebWindow::on_load_failed), this));
  signals_.emplace_back(view_, g_signal_connect(view_, "web-process-terminated",
                                                G_CALLBACK(&WebWindow::on_web_process_terminated), this));
  signals_.emplace_back(view_, g_signal_connect(view_, "button-press-event", G_CALLBACK(&WebWindow::on_button_press), this));
  signals_.emplace_back(window_, g_signal_connect(window_, "delete-event", G_CALLBACK(&WebWindow::on_delete), this));
  signals_.emplace_back(window_, g_signal_connect(window_, "destroy", G_CALLBACK(&WebWindow::on_destroy), this));
  signals_.emplace_back(window_, g_signal_connect(window_, "focus-in-event", G_CALLBACK(&WebWindow::on_focus_in), this));
  signals_.emplace_back(window_, g_signal_connect(window_, "focus-out-event", G_CALLBACK(&WebWindow::on_focus_out), this));
  signals_.emplace_back(window_, g_signal_connect(window_, "configure-event", G_CALLBACK(&WebWindow::on_configure), this));
  signals_.emplace_back(window_, g_signal_connect(window_, "window-state-event", G_CALLBACK(&WebWindow::on_state), this));

  webkit_web_view_load_uri(view_, page_url().c_str());
  gtk_widget_show(view);
  // A window configured as not visible still loads its page, so it has content by the time show()
  // is called.
  if (cfg_.visible) {
    gtk_widget_show(window_);
    if (cfg_.focus && cfg_.focusable) gtk_window_present(win);
  }
  return {};
}

namespace {
// One input strip: the alignments place it in the overlay, edge is what the window manager is told
// to resize, and corner selects the square size.
struct Edge {
  GdkWindowEdge edge;
  const char* cursor;
  GtkAlign halign, valign;
  bool corner;
};
constexpr int kEdge = 5;    // px along the sides that resize the window
constexpr int kCorner = 12; // px of each corner that resize both ways
// The corners come after the sides because a later overlay child lies on top: where a side strip
// and a corner overlap, the corner gets the press.
constexpr Edge kEdges[] = {
    {GDK_WINDOW_EDGE_NORTH, "n-resize", GTK_ALIGN_FILL, GTK_ALIGN_START, false},
    {GDK_WINDOW_EDGE_SOUTH, "s-resize", GTK_ALIGN_FILL, GTK_ALIGN_END, false},
    {GDK_WINDOW_EDGE_WEST, "w-resize", GTK_ALIGN_START, GTK_ALIGN_FILL, false},
    {GDK_WINDOW_EDGE_EAST, "e-resize", GTK_ALIGN_END, GTK_ALIGN_FILL, false},
    {GDK_WINDOW_EDGE_NORTH_WEST, "nw-resize", GTK_ALIGN_START, GTK_ALIGN_START, true},
    {GDK_WINDOW_EDGE_NORTH_EAST, "ne-resize", GTK_ALIGN_END, GTK_ALIGN_START, true},
    {GDK_WINDOW_EDGE_SOUTH_WEST, "sw-resize", GTK_ALIGN_START, GTK_ALIGN_END, true},
    {GDK_WINDOW_EDGE_SOUTH_EAST, "se-resize", GTK_ALIGN_END, GTK_ALIGN_END, true},
};
} // namespace

// A window without the window manager's frame is resized from its own edges: thin input
// strips lie over the web view's border, so the page never sees those presses and its
// cursor never fights ours.
GtkWidget* WebWindow::with_resize_edges(GtkWidget* content) {
  // Decided once, when the window is created. A window that the window manager frames, or one of
  // fixed size, gets its content back unwrapped.
  if (cfg_.decorations || !cfg_.resizable) return content;
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), content);
  for (const Edge& e : kEdges) {
    GtkWidget* box = gtk_event_box_new();
    // An event box without a visible window only takes input and paints nothing, so the page shows
    // through.
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
    gtk_event_box_set_above_child(GTK_EVENT_BOX(box), TRUE);
    gtk_widget_set_halign(box, e.halign);
    gtk_widget_set_valign(box, e.valign);
    // A side is thin across and stretches along its length, where -1 leaves the size to GTK: the
    // north strip asks for -1 by 5, the west strip for 5 by -1, and each corner for 12 by 12.
    int w = e.corner ? kCorner : (e.halign == GTK_ALIGN_FILL ? -1 : kEdge);
    int h = e.corner ? kCorner : (e.valign == GTK_ALIGN_FILL ? -1 : kEdge);
    gtk_widget_set_size_request(box, w, h);
    gtk_widget_add_events(box, GDK_BUTTON_PRESS_MASK);
    // Only the address is stored, which works because kEdges lives as long as the program.
    g_object_set_data(G_OBJECT(box), "fw-edge", const_cast<Edge*>(&e));
    signals_.emplace_back(box, g_signal_connect(box, "button-press-event", G_CALLBACK(&WebWindow::on_edge_press), this));
    // Connected to run after the default handler, since the strip's GdkWindow, which carries the
    // cursor, is created there.
    signals_.emplace_back(box, g_signal_connect_after(box, "realize", G_CALLBACK(&WebWindow::on_edge_realize), this));
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), box);
    gtk_widget_show(box);
    // Remembered so that on_state can hide the strips.
    edges_.push_back(box);
  }
  gtk_widget_show(overlay);
  return overlay;
}

// Acts on a single left press only; GDK reports double and triple clicks as separate event types.
// From there the window manager runs the resize, which is why it needs the button, the root
// coordinates and the event's time. TRUE ends the event here.
gboolean WebWindow::on_edge_press(GtkWidget* box, GdkEventButton* e, WebWindow* self) {
  if (e->type != GDK_BUTTON_PRESS || e->button != 1 || !self->window_) return FALSE;
  const auto* edge = static_cast<const Edge*>(g_object_get_data(G_OBJECT(box), "fw-edge"));
  gtk_window_begin_resize_drag(GTK_WINDOW(self->window_), edge->edge, static_cast<gint>(e->button),
                               static_cast<gint>(e->x_root), static_cast<gint>(e->y_root), e->time);
  return TRUE;
}

void WebWindow::on_edge_realize(GtkWidget* box, WebWindow*) {
  const auto* edge = static_cast<const Edge*>(g_object_get_data(G_OBJECT(box), "fw-edge"));
  GdkWindow* w = gtk_widget_get_window(box);
  if (!w) return;
  // The result is null when the cursor theme lacks the name; the strip then shows its parent's
  // cursor.
  GdkCursor* c = gdk_cursor_new_from_name(gtk_widget_get_display(box), edge->cursor);
  gdk_window_set_cursor(w, c);
  if (c) g_object_unref(c);
}

void WebWindow::disable_throttling(WebKitSettings* settings) {
  // A hidden or covered window keeps its timers and animations at full rate.
  static const char* const kOff[] = {"HiddenPageDOMTimerThrottling", "HiddenPageCSSAnimationSuspension",
                                     "DOMTimersThrottling"};
  // Features are matched by their identifier, so a name that the installed WebKit does not know
  // simply has no effect.
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* f = webkit_feature_list_get(features, i);
    const char* id = webkit_feature_get_identifier(f);
    for (const char* off : kOff)
      if (id && std::strcmp(id, off) == 0) webkit_settings_set_feature_enabled(settings, f, FALSE);
  }
  webkit_feature_list_unref(features);
}

// Has to run before the first load, and after GtkApp::start() has collected the plugins' page
// scripts. The bridge is added first, ahead of the scripts of the plugins.
void WebWindow::install_scripts() {
  std::string allow = app_.config().origin() + "/*";
  // WebKit expects a null-terminated list.
  const char* allow_list[] = {allow.c_str(), nullptr};
  auto add = [&](const std::string& source) {
    if (source.empty()) return;
    // Top frame only and only on the asset origin: iframes and foreign pages get nothing.
    WebKitUserScript* s = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(ucm_.get(), s);
    // The manager keeps its own reference to the script.
    webkit_user_script_unref(s);
  };
  add(core::bridge_script(app_.key(), cfg_.label, cfg_.label));
  add(trace::presence_script());
  for (const auto& src : app_.page_scripts()) add(src);
}

// TRUE tells WebKit that the reply is taken care of, possibly later: handle_message keeps its own
// reference to it.
gboolean WebWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               WebWindow* self) {
  self->app_.handle_message(*self, value, reply);
  return TRUE;
}

// A foreign link in an iframe passes both the navigation and the response stage. In the main frame
// it passes the first, is refused on its response and goes to the desktop's browser, while the
// current page stays. Returning FALSE leaves the decision to WebKit's default.
gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     WebWindow* self) {
  const std::string& origin = self->app_.config().origin();
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (on_origin(uri, origin)) return FALSE;
    std::string_view u(uri ? uri : "");
    // mailto: and tel: never load in a frame: they belong to the desktop.
    if (u.rfind("mailto:", 0) == 0 || u.rfind("tel:", 0) == 0) {
      open_external(u);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE; // frames may show other origins; the main frame is decided on its response
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* r = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    // Responses for frames are let through here, which is what allows them to show other origins.
    if (!webkit_response_policy_decision_is_main_frame_main_resource(r)) return FALSE;
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(r));
    if (on_origin(uri, origin)) return FALSE;
    // The main frame only ever shows the program's own pages; a link elsewhere goes to
    // the desktop's browser.
    if (uri) open_external(uri);
    // Ignoring the response stops the load before it commits, so the program's page keeps running.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A new window for the program's own origin is refused without any replacement; only foreign
    // addresses are handed on.
    if (uri && !on_origin(uri, origin) && !alt_or_meta(action)) (void)open_external(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// Applies the same test as the new-window branch of on_decide_policy.
GtkWidget* WebWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, WebWindow* self) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri && !on_origin(uri, self->app_.config().origin()) && !alt_or_meta(action)) (void)open_external(uri);
  return nullptr; // pages never open windows of their own
}

void WebWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, WebWindow* self) {
  // Only a committed load replaces the document. A load that has merely started may still
  // be refused (a link to another origin goes to the browser), and until then the page
  // keeps running with its listeners and channels.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // handle_message reads this flag to tell whether a call comes from the program's own page, so it
  // has to change together with the document.
  self->document_on_assets_ = on_origin(webkit_web_view_get_uri(view), self->app_.config().origin());
  // Listeners and queued deliveries belong to the document that was just replaced, and the new one
  // registers its own.
  self->app_.events().drop_webview(self->cfg_.label);
  self->queue_->reset_page();
}

gboolean WebWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* err,
                                   WebWindow* self) {
  // For the program's own pages FALSE lets WebKit show its usual error page.
  if (on_origin(uri, self->app_.config().origin())) return FALSE;
  // A main-frame load of another origin that fails before its response is decided (no
  // such host, refused connection, bad certificate) would otherwise commit the web view's
  // error page over the program's page. It is the same refused navigation: the page
  // stays, and the link goes to the desktop's browser, which reports its own error.
  const bool refused_already =
      g_error_matches(err, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      g_error_matches(err, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
  // A load that on_decide_policy refused also ends up here, as interrupted or cancelled. Its link
  // was already opened there, and opening it again would give the user two browser tabs.
  if (uri && !refused_already) (void)open_external(uri);
  return TRUE;
}

namespace {
// Reloads allowed within kCrashWindow before the window shows its error page instead.
constexpr std::size_t kCrashReloads = 2;
// Worked example: ends at 0, 20 and 40 seconds give reload, reload, error page. Ends at 0, 20 and
// 70 seconds give three reloads, because by 70 the first one is older than the window and no
// longer counts.
constexpr auto kCrashWindow = std::chrono::seconds(60);

const char* termination_reason(WebKitWebProcessTerminationReason r) {
  switch (r) {
  case WEBKIT_WEB_PROCESS_CRASHED: return "crashed or was killed";
  case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "exceeded its memory limit";
  case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "was terminated by the program";
  }
  // Reached for a reason that the switch does not list.
  return "ended";
}

// Escapes the double quote too, because the result also goes into a double-quoted href. It does
// not cover attributes in single quotes.
std::string html_text(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    default: out += c;
    }
  }
  return out;
}
} // namespace

void WebWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                          WebWindow* self) {
  // A steady clock, so that a change of the system time neither forgets nor invents crashes.
  const auto now = std::chrono::steady_clock::now();
  auto& times = self->crashes_;
  while (!times.empty() && now - times.front() > kCrashWindow) times.pop_front();
  times.push_back(now);
  // The current end is already in the list, so with two reloads allowed the third entry gives up.
  // The list is not cleared then: a page that is reloaded by hand and soon ends again comes
  // straight back to the error page.
  const bool give_up = times.size() > kCrashReloads;
  std::fprintf(stderr, "framework: the web process of window %s %s; %s\n", self->cfg_.label.c_str(),
               termination_reason(reason), give_up ? "showing the error page" : "reloading the page");
  std::fflush(stderr);
  // The page is gone with its process: nothing of it listens any more.
  self->document_on_assets_ = false;
  self->app_.events().drop_webview(self->cfg_.label);
  self->queue_->reset_page();
  // Not from inside the signal: the view finishes its own clean-up first. The window is
  // looked up again, as it may be closed by then. The window's own page is loaded, as at
  // its creation.
  auto& app = self->app_;
  // The label is copied and self is not captured, since the window object may be freed before this
  // runs.
  app.run_on_main_later([&app, label = self->cfg_.label, give_up] {
    auto* w = static_cast<WebWindow*>(app.window(label));
    if (!w || !w->view_) return;
    if (give_up) w->recover_page();
    else webkit_web_view_load_uri(w->view_, w->page_url().c_str());
  });
}

// The error page of a window whose web process keeps ending: it loads nothing and has no
// script of its own, and its one link loads the window's page again in a fresh process.
void WebWindow::recover_page() {
  // All texts and the address pass through html_text, so markup characters in the configuration
  // show up as text.
  const auto& t = app_.config().crash_page;
  std::string bg = "#ffffff", fg = "#1e293b";
  if (cfg_.transparent) {
    bg = "transparent", fg = "#e2e8f0";
  } else if (const auto& c = cfg_.background) {
    // Seven characters and the terminating zero.
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02x%02x%02x", c->r, c->g, c->b);
    bg = hex;
    // Picks light text on a dark background: #204060 sums to 32 + 64 + 96 = 192, below 384, and
    // gets the light color, while white sums to 765 and keeps the dark one.
    if (c->r + c->g + c->b < 384) fg = "#e2e8f0";
  }
  const std::string url = page_url();
  std::string html = "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + html_text(t.title) + "</title>";
  html += "<style>body{margin:0;height:100vh;display:flex;align-items:center;justify-content:center;"
          "font-family:sans-serif;background:" + bg + ";color:" + fg + "}";
  html += "div{max-width:32em;padding:2em;text-align:center}a{display:inline-block;margin-top:1em;"
          "padding:.6em 1.2em;border-radius:.5em;background:#22d3ee;color:#070b14;text-decoration:none}</style>";
  html += "</head><body><div id=\"wv-crashed\"><h2>" + html_text(t.title) + "</h2><p>" + html_text(t.message) +
          "</p><a id=\"wv-reload\" href=\"" + html_text(url) + "\">" + html_text(t.action) + "</a></div></body></html>";
  // The window's own address is passed as the content URI, so the view goes on reporting it while
  // the error page is shown.
  webkit_web_view_load_alternate_html(view_, html.c_str(), url.c_str(), nullptr);
}

// An address with a scheme is used as it is. Anything else is taken relative to the asset origin:
// "index.html" and "/index.html" give the same address, and an empty one gives the origin followed
// by "/".
std::string WebWindow::page_url() const {
  std::string url = cfg_.url;
  if (url.find("://") != std::string::npos) return url;
  while (!url.empty() && url.front() == '/') url.erase(0, 1);
  return app_.config().origin() + "/" + url;
}

void WebWindow::apply_background() {
  if (!cfg_.background) return;
  const Color& c = *cfg_.background;
  // GDK takes channels from 0 to 1, so 255 becomes 1.0.
  GdkRGBA rgba{c.r / 255.0, c.g / 255.0, c.b / 255.0, 1.0};
  webkit_web_view_set_background_color(view_, &rgba);
  // The toplevel paints before the web view has a frame: give it the same colour.
  char css[64];
  std::snprintf(css, sizeof css, "window{background-color:#%02x%02x%02x;}", c.r, c.g, c.b);
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The style context keeps its own reference to the provider.
  g_object_unref(provider);
}

gboolean WebWindow::on_button_press(GtkWidget*, GdkEventButton* e, WebWindow* self) {
  // Moving the window from the page needs the press that started the drag.
  if (e->type == GDK_BUTTON_PRESS) {
    // Kept for start_dragging(), which runs when the page's request arrives, after this event is
    // gone. Each new press overwrites the one before.
    self->press_button_ = static_cast<int>(e->button);
    self->press_x_ = static_cast<int>(e->x_root);
    self->press_y_ = static_cast<int>(e->y_root);
    self->press_time_ = e->time;
  }
  // FALSE passes the press on to the page.
  return FALSE;
}

// The program's handler runs inside window_event, so its answer can be read right after. TRUE
// keeps the window open; FALSE lets GTK destroy it, which leads to on_destroy.
gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, WebWindow* self) {
  WindowEvent ev{WindowEventKind::CloseRequested};
  self->app_.window_event(*self, ev);
  return ev.close_prevented ? TRUE : FALSE;
}

// Runs when the widget goes away by itself or through destroy(). The pointers are cleared before
// the program is told, so a handler that calls back into this window meets the null checks.
// Forgetting the window comes last, because it takes the object out of the application's map.
void WebWindow::on_destroy(GtkWidget*, WebWindow* self) {
  if (!self->window_) return; // our own destructor is destroying it
  self->signals_.clear();
  self->window_ = nullptr;
  self->view_ = nullptr;
  self->queue_->detach();
  WindowEvent ev{WindowEventKind::Destroyed};
  self->app_.window_event(*self, ev);
  self->app_.forget_window(self->cfg_.label);
}

gboolean WebWindow::on_focus_in(GtkWidget*, GdkEvent*, WebWindow* self) {
  WindowEvent ev{WindowEventKind::Focused};
  ev.focused = true;
  self->app_.window_event(*self, ev);
  // FALSE lets GTK do its own focus handling as well.
  return FALSE;
}

gboolean WebWindow::on_focus_out(GtkWidget*, GdkEvent*, WebWindow* self) {
  WindowEvent ev{WindowEventKind::Focused};
  ev.focused = false;
  self->app_.window_event(*self, ev);
  return FALSE;
}

// GTK sends the same event for moves and resizes, and also when neither value has changed.
// Comparing with the last values turns it into a Resized, a Moved, both or nothing. The values are
// in GTK's logical pixels.
gboolean WebWindow::on_configure(GtkWidget*, GdkEventConfigure* e, WebWindow* self) {
  if (e->width != self->last_w_ || e->height != self->last_h_) {
    self->last_w_ = e->width;
    self->last_h_ = e->height;
    WindowEvent ev{WindowEventKind::Resized};
    ev.width = e->width;
    ev.height = e->height;
    self->app_.window_event(*self, ev);
  }
  if (e->x != self->last_x_ || e->y != self->last_y_) {
    self->last_x_ = e->x;
    self->last_y_ = e->y;
    WindowEvent ev{WindowEventKind::Moved};
    ev.x = e->x;
    ev.y = e->y;
    self->app_.window_event(*self, ev);
  }
  return FALSE;
}

gboolean WebWindow::on_state(GtkWidget*, GdkEventWindowState* e, WebWindow* self) {
  // Kept because is_minimized() and is_always_on_top() answer from it.
  self->state_ = e->new_window_state;
  // A maximized or fullscreen window has no edges to pull.
  bool fixed = (e->new_window_state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) != 0;
  for (GtkWidget* edge : self->edges_) gtk_widget_set_visible(edge, !fixed);
  return FALSE;
}

AppHandle& WebWindow::app() { return app_; }
void WebWindow::show() {
  if (window_) gtk_widget_show(window_);
}
void WebWindow::hide() {
  if (window_) gtk_widget_hide(window_);
}
void WebWindow::set_focus() {
  if (window_) gtk_window_present(GTK_WINDOW(window_));
}
void WebWindow::minimize() {
  if (window_) gtk_window_iconify(GTK_WINDOW(window_));
}
void WebWindow::unminimize() {
  if (window_) gtk_window_deiconify(GTK_WINDOW(window_));
}
void WebWindow::maximize() {
  if (window_) gtk_window_maximize(GTK_WINDOW(window_));
}
void WebWindow::unmaximize() {
  if (window_) gtk_window_unmaximize(GTK_WINDOW(window_));
}
// Goes by the state GTK currently reports, which changes only once the window manager has acted on
// an earlier request.
void WebWindow::toggle_maximize() {
  if (is_maximized()) unmaximize();
  else maximize();
}
void WebWindow::center() {
  if (!window_) return;
  GdkDisplay* d = gtk_widget_get_display(window_);
  GdkMonitor* m = gdk_display_get_primary_monitor(d);
  // Some desktops name no primary monitor; the first one stands in for it.
  if (!m) m = gdk_display_get_monitor(d, 0);
  if (!m) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(m, &area);
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
  // The work area leaves out panels. An area starting at y = 30 with height 1050 and a window 600
  // high give 30 + 450 / 2 = 255.
  gtk_window_move(GTK_WINDOW(window_), area.x + (area.width - w) / 2, area.y + (area.height - h) / 2);
}
// Asks the program first, as the close button does through on_delete; destroy() does not ask.
void WebWindow::close() {
  if (!window_) return;
  WindowEvent ev{WindowEventKind::CloseRequested};
  app_.window_event(*this, ev);
  // The handler may have destroyed the window itself. The object is still alive then, because
  // forget_window delays its deletion, and destroy() does nothing as window_ is null.
  if (!ev.close_prevented) destroy();
}
void WebWindow::destroy() {
  if (window_) gtk_widget_destroy(window_); // on_destroy does the rest
}
bool WebWindow::is_visible() const { return window_ && gtk_widget_get_visible(window_); }
bool WebWindow::is_focused() const { return window_ && gtk_window_is_active(GTK_WINDOW(window_)); }
bool WebWindow::is_maximized() const { return window_ && gtk_window_is_maximized(GTK_WINDOW(window_)); }
// GTK 3 has no query for this, so the last state seen by on_state is used.
bool WebWindow::is_minimized() const { return (state_ & GDK_WINDOW_STATE_ICONIFIED) != 0; }
bool WebWindow::is_decorated() const { return window_ && gtk_window_get_decorated(GTK_WINDOW(window_)); }
bool WebWindow::is_resizable() const { return window_ && gtk_window_get_resizable(GTK_WINDOW(window_)); }
// The configured wish counts too, so the answer is true before the window manager has reported the
// state.
bool WebWindow::is_always_on_top() const { return (state_ & GDK_WINDOW_STATE_ABOVE) != 0 || cfg_.always_on_top; }
std::string WebWindow::title() const {
  const char* t = window_ ? gtk_window_get_title(GTK_WINDOW(window_)) : nullptr;
  return t ? t : "";
}
double WebWindow::scale_factor() const { return window_ ? gtk_widget_get_scale_factor(window_) : 1.0; }
// Turns GTK's logical pixels into physical ones: 800 by 600 at scale 2 gives 1600 by 1200.
// outer_size, outer_position and cursor_position do the same.
Json WebWindow::inner_size() const {
  int w = 0, h = 0;
  if (window_) gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
  double s = scale_factor();
  return {{"width", static_cast<int>(w * s)}, {"height", static_cast<int>(h * s)}};
}
Json WebWindow::outer_size() const {
  // The frame extents include the window manager's border and title bar. A window that is not
  // realized yet has no GdkWindow, so its inner size is reported.
  if (GdkWindow* g = window_ ? gtk_widget_get_window(window_) : nullptr) {
    GdkRectangle r;
    gdk_window_get_frame_extents(g, &r);
    double s = scale_factor();
    return {{"width", static_cast<int>(r.width * s)}, {"height", static_cast<int>(r.height * s)}};
  }
  return inner_size();
}
Json WebWindow::outer_position() const {
  int x = 0, y = 0;
  if (window_) gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  double s = scale_factor();
  return {{"x", static_cast<int>(x * s)}, {"y", static_cast<int>(y * s)}};
}
void WebWindow::set_title(const std::string& t) {
  if (window_) gtk_window_set_title(GTK_WINDOW(window_), t.c_str());
}
void WebWindow::set_size(int w, int h) {
  // GTK refuses sizes below one.
  if (window_) gtk_window_resize(GTK_WINDOW(window_), std::max(1, w), std::max(1, h));
}
void WebWindow::set_min_size(int w, int h) {
  if (!window_) return;
  GdkGeometry g{};
  g.min_width = w;
  g.min_height = h;
  // With both values at zero the hint flag is left out, which lifts an earlier minimum. With 400
  // and 0 the flag stays and only the width is limited.
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &g,
                                (w > 0 || h > 0) ? GDK_HINT_MIN_SIZE : GdkWindowHints(0));
}
void WebWindow::set_position(int x, int y) {
  if (window_) gtk_window_move(GTK_WINDOW(window_), x, y);
}
void WebWindow::set_resizable(bool on) {
  if (window_) gtk_window_set_resizable(GTK_WINDOW(window_), on);
}
void WebWindow::set_focusable(bool on) {
  cfg_.focusable = on;
  if (window_) gtk_window_set_accept_focus(GTK_WINDOW(window_), on);
}
void WebWindow::set_always_on_top(bool on) {
  // Recorded because is_always_on_top() reads it; switching the window off would otherwise still
  // be reported as on.
  cfg_.always_on_top = on;
  if (window_) gtk_window_set_keep_above(GTK_WINDOW(window_), on);
}
Result<void> WebWindow::set_ignore_cursor_events(bool on) {
  if (!window_) return error("window is gone");
  // The input shape belongs to the GdkWindow, which a window not shown yet does not have until it
  // is realized.
  gtk_widget_realize(window_);
  GdkWindow* g = gtk_widget_get_window(window_);
  if (!g) return error("window has no surface");
  // An empty region takes no input anywhere, so clicks reach whatever lies beneath. A null region
  // removes the shape, and the whole window takes input again.
  if (on) {
    cairo_region_t* empty = cairo_region_create();
    gdk_window_input_shape_combine_region(g, empty, 0, 0);
    cairo_region_destroy(empty);
  } else {
    gdk_window_input_shape_combine_region(g, nullptr, 0, 0);
  }
  return {};
}
Result<void> WebWindow::start_dragging() {
  if (!window_) return error("window is gone");
  // Needs a press recorded by on_button_press, because the window manager continues the drag from
  // that button, position and time.
  if (press_button_ == 0) return error("no mouse button is pressed");
  gtk_window_begin_move_drag(GTK_WINDOW(window_), press_button_, press_x_, press_y_, press_time_);
  return {};
}
Result<void> WebWindow::set_content_protected(bool on) {
  if (!window_) return error("window is gone");
  // X11 has no capture exclusion; the request is accepted and recorded.
  content_protected_ = on;
  return {};
}
Result<void> WebWindow::request_user_attention(std::optional<Attention> kind) {
  if (!window_) return error("window is gone");
  // The hint is only on or off, so the kinds of attention look alike; no kind at all turns it off.
  gtk_window_set_urgency_hint(GTK_WINDOW(window_), kind.has_value());
  return {};
}

namespace {
// GDK gives the geometry in logical pixels, hence the factor: 1920 by 1080 at scale 2 becomes 3840
// by 2160. The model may be null, and then the name keeps its default.
MonitorInfo monitor_info(GdkMonitor* m) {
  GdkRectangle g;
  gdk_monitor_get_geometry(m, &g);
  int s = gdk_monitor_get_scale_factor(m);
  MonitorInfo info;
  if (const char* model = gdk_monitor_get_model(m)) info.name = model;
  info.x = g.x * s;
  info.y = g.y * s;
  info.width = g.width * s;
  info.height = g.height * s;
  info.scale = s;
  return info;
}
} // namespace

std::vector<MonitorInfo> WebWindow::monitors() const {
  std::vector<MonitorInfo> out;
  // Works without a window too, through the default display; with no display the list is empty.
  GdkDisplay* d = window_ ? gtk_widget_get_display(window_) : gdk_display_get_default();
  if (!d) return out;
  for (int i = 0; i < gdk_display_get_n_monitors(d); ++i)
    if (GdkMonitor* m = gdk_display_get_monitor(d, i)) out.push_back(monitor_info(m));
  return out;
}

std::optional<MonitorInfo> WebWindow::current_monitor() const {
  if (!window_) return std::nullopt;
  GdkDisplay* d = gtk_widget_get_display(window_);
  GdkMonitor* m = nullptr;
  // A window that is not realized has no surface to look up, so its position on the desktop
  // decides instead.
  if (GdkWindow* g = gtk_widget_get_window(window_)) {
    m = gdk_display_get_monitor_at_window(d, g);
  } else {
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    m = gdk_display_get_monitor_at_point(d, x, y);
  }
  if (!m) return std::nullopt;
  return monitor_info(m);
}

std::optional<MonitorInfo> WebWindow::primary_monitor() const {
  GdkDisplay* d = window_ ? gtk_widget_get_display(window_) : gdk_display_get_default();
  GdkMonitor* m = d ? gdk_display_get_primary_monitor(d) : nullptr;
  if (!m) return std::nullopt;
  return monitor_info(m);
}

Result<Point> WebWindow::cursor_position() const {
  // Each step may give null, and the chain carries it down to the one check on pointer.
  GdkDisplay* d = window_ ? gtk_widget_get_display(window_) : gdk_display_get_default();
  GdkSeat* seat = d ? gdk_display_get_default_seat(d) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return error("no pointer on this desktop");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  double s = scale_factor();
  return Point{static_cast<int>(x * s), static_cast<int>(y * s)};
}

// ---------------------------------------------------------------------------------------
// Application

GtkApp::GtkApp(AppConfig config, Builder::Parts parts, std::vector<std::string> argv)
    : config_(std::move(config)), parts_(std::move(parts)), argv_(std::move(argv)), key_(core::random_key()),
      router_(config_.permissions, key_) {
  // Has to be known before start(), which opens the web context for automation; each window later
  // reads it when its view is built. The member is searched because the parameter has been moved
  // from.
  for (const auto& a : argv_)
    if (a == "--automation") automation_ = true;
}

GtkApp::~GtkApp() {
  // The windows go first, while the members they refer to through app_ still exist.
  windows_.clear();
  if (icon_) g_object_unref(icon_);
}

// Prepares everything that windows depend on, in order: GTK, the icon, the web context with the
// asset scheme, the command routes and the plugins. No window is created here; on_loop_ready does
// that once the loop runs.
Result<void> GtkApp::start() {
  // Set first, because on_main_thread() compares with it.
  main_thread_ = std::this_thread::get_id();
  if (!gtk_init_check(nullptr, nullptr)) return error("failed to initialise GTK: no usable display");
  main_context_ = g_main_context_default();

  // The icon is used only if the pixels match its size at four bytes each: 32 by 32 needs exactly
  // 4096 bytes. Otherwise the windows go without one.
  if (config_.icon.width > 0 && config_.icon.rgba.size() ==
                                    static_cast<std::size_t>(config_.icon.width * config_.icon.height * 4)) {
    // The pixels are copied here, and the pixbuf keeps its own reference to the copy.
    GBytes* b = g_bytes_new(config_.icon.rgba.data(), config_.icon.rgba.size());
    icon_ = gdk_pixbuf_new_from_bytes(b, GDK_COLORSPACE_RGB, TRUE, 8, config_.icon.width, config_.icon.height,
                                      config_.icon.width * 4);
    g_bytes_unref(b);
  }

  // Web storage lives under the user's data folder, named after the application.
  std::string data = user_dir("XDG_DATA_HOME", ".local/share") + "/" + config_.identifier;
  std::string cache = user_dir("XDG_CACHE_HOME", ".cache") + "/" + config_.identifier;
  WebKitWebsiteDataManager* mgr = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                  "base-cache-directory", cache.c_str(), nullptr);
  context_.reset(webkit_web_context_new_with_website_data_manager(mgr));
  g_object_unref(mgr);
  webkit_web_context_register_uri_scheme(context_.get(), config_.scheme.c_str(), &GtkApp::on_scheme_request, this,
                                         nullptr);
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(context_.get());
  // Pages of a custom scheme are not a secure context by default, and some web APIs are withheld
  // from them; the next line lets them make CORS requests to the scheme.
  webkit_security_manager_register_uri_scheme_as_secure(sm, config_.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, config_.scheme.c_str());
  if (automation_) {
    webkit_web_context_set_automation_allowed(context_.get(), TRUE);
    g_signal_connect(context_.get(), "automation-started", G_CALLBACK(&GtkApp::on_automation_started), this);
  }

  router_.set_program_handler(parts_.invoke);
  router_.add_builtin("app", core::app_builtin(*this));
  router_.add_builtin("event", core::event_builtin(*this, events_));
  router_.add_builtin("window", core::window_builtin(*this));
  router_.add_builtin("webview", core::webview_builtin(*this));

  // All plugins are routed before the first one is initialized. The raw pointer stays valid
  // because parts_.plugins keeps the plugins for the life of the application.
  for (auto& p : parts_.plugins) {
    Plugin* raw = p.get();
    router_.add_builtin(p->name(), [raw](const std::string& cmd, const Invocation& inv) { return raw->handle(cmd, inv); });
  }
  for (auto& p : parts_.plugins) {
    auto it = config_.plugins.find(p->name());
    // A plugin without an entry in the configuration gets a null value, not an error.
    const Json settings = it == config_.plugins.end() ? Json() : it->second;
    auto r = p->init(*this, settings);
    if (!r) return error("plugin " + p->name() + " failed to initialize: " + r.error());
    // Counts the plugins whose init succeeded; run() cleans up exactly these.
    ++initialised_;
    // Collected before any window exists, so install_scripts() finds the scripts of every plugin.
    if (auto s = p->page_script(); !s.empty()) page_scripts_.push_back(std::move(s));
  }
  return {};
}

int GtkApp::run() {
  // The startup work is queued to run as the first thing inside the loop, at high priority and
  // only once.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer p) -> gboolean {
        static_cast<GtkApp*>(p)->on_loop_ready();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  running_ = true;
  // If exit() was called before this point, there is no loop to quit, so the loop is not entered
  // at all.
  if (!exit_requested_) gtk_main();
  running_ = false;
  // Taken down in reverse: windows and tray icons go while the plugins still work, then the
  // plugins, then the worker threads.
  windows_.clear();
  trays_.clear();
  // Counts down without passing below zero, which an unsigned index could not show: with three
  // plugins it visits 2, 1 and 0.
  for (std::size_t i = initialised_; i-- > 0;) parts_.plugins[i]->cleanup();
  runtime_.shutdown();
  return exit_code_.load();
}

void GtkApp::on_loop_ready() {
  trace::mark("loop_ready");
  // Plugins are told before the windows exist, and setup comes after the windows, so setup can
  // look them up by label.
  for (auto& p : parts_.plugins) p->on_ready(*this);
  for (const auto& w : config_.windows) {
    auto r = create_window(w);
    // fatal() ends the process, so the steps after a failed window are not reached.
    if (!r) fatal("error while running the application", r.error());
  }
  trace::mark("windows_created");
  if (parts_.setup) {
    auto r = parts_.setup(*this);
    if (!r) fatal("error while running the application: setup failed", r.error());
  }
  trace::mark("setup_done");
}

// On the main thread fn runs before this returns; from another thread it runs later. Callers that
// need one behavior in both cases use run_on_main_later.
void GtkApp::run_on_main(std::function<void()> fn) {
  if (on_main_thread()) return fn();
  run_on_main_later(std::move(fn));
}

void GtkApp::run_on_main_later(std::function<void()> fn) {
  // Always a new source, never a direct call: callers may hold locks that fn takes.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, &run_main_call, new MainCall{std::move(fn)}, nullptr);
  // Before start() has set main_context_, the default context is used, which is the same one.
  g_source_attach(source, main_context_ ? main_context_ : g_main_context_default());
  g_source_unref(source);
}

bool GtkApp::on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

// Usable from any thread: the quit itself is posted to the main loop. The first call's code does
// not stick, as a later call overwrites it.
void GtkApp::exit(int code) {
  exit_code_ = code;
  exit_requested_ = true;
  run_on_main_later([this] {
    // gtk_main_quit() is only valid while a loop is running.
    if (running_ && gtk_main_level() > 0) gtk_main_quit();
  });
}

Window* GtkApp::window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::vector<Window*> GtkApp::windows() {
  std::vector<Window*> out;
  for (auto& [_, w] : windows_) out.push_back(w.get());
  return out;
}

Result<Window*> GtkApp::create_window(const WindowConfig& cfg) {
  if (windows_.count(cfg.label)) return error("a window labelled " + cfg.label + " already exists");
  auto w = std::make_unique<WebWindow>(*this, cfg);
  // If this fails, w still owns the half-built window and its destructor cleans up.
  auto r = w->create();
  if (!r) return error(r.error());
  Window* raw = w.get();
  // window() finds the new window only from here on, so the lookup does not see one that is still
  // being built.
  windows_.emplace(cfg.label, std::move(w));
  emit("wv://created", Json{{"label", cfg.label}});
  return raw;
}

void GtkApp::forget_window(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  // Inside the widget's own destroy signal: free the window object once it has returned.
  auto* owned = it->second.release();
  // The entry goes at once, so the label is free for a new window while the old object waits for
  // its deletion.
  windows_.erase(it);
  run_on_main_later([owned] { delete owned; });
}

Plugin* GtkApp::plugin(std::string_view name) {
  for (auto& p : parts_.plugins)
    if (p->name() == name) return p.get();
  return nullptr;
}

Result<TrayIcon*> GtkApp::create_tray(TrayConfig cfg) {
  if (cfg.id.empty()) return error("a tray icon needs an id");
  if (tray_by_id(cfg.id)) return error("a tray icon with id " + cfg.id + " already exists");
  auto tray = make_tray_icon(*this, std::move(cfg));
  if (!tray) return error("could not create the tray icon");
  trays_.push_back(std::move(tray));
  // The list holds owning pointers, so the returned address stays valid when the list grows.
  return trays_.back().get();
}

TrayIcon* GtkApp::tray_by_id(std::string_view id) {
  for (auto& t : trays_)
    if (t->id() == id) return t.get();
  return nullptr;
}

void GtkApp::emit(const std::string& event, const Json& payload) { events_.emit(event, payload); }
void GtkApp::emit_to(const std::string& label, const std::string& event, const Json& payload) {
  events_.emit(event, payload, label);
}

// The page is told first, then the program's handler. The page gets scaled values, 1600 by 1200
// for 800 by 600 at scale 2, while ev keeps the logical ones. Close requests and destruction go to
// the program only, and the handler can change ev, which on_delete and close() read afterwards.
void GtkApp::window_event(WebWindow& w, WindowEvent& ev) {
  // The window's own pages hear of it too (framework/page/README.md), in physical pixels.
  const double s = w.scale_factor();
  switch (ev.kind) {
  case WindowEventKind::Resized:
    emit_to(w.label(), "wv://resize", Json{{"width", static_cast<int>(ev.width * s)}, {"height", static_cast<int>(ev.height * s)}});
    break;
  case WindowEventKind::Moved:
    emit_to(w.label(), "wv://move", Json{{"x", static_cast<int>(ev.x * s)}, {"y", static_cast<int>(ev.y * s)}});
    break;
  case WindowEventKind::Focused: emit_to(w.label(), ev.focused ? "wv://focus" : "wv://blur", Json()); break;
  default: break;
  }
  if (parts_.window_event) parts_.window_event(w, ev);
}

// Turns one script message into a router call. The message is JSON text or a JavaScript object;
// both end in caller.reply, which may be called later and from another thread.
void GtkApp::handle_message(WebWindow& w, JSCValue* value, WebKitScriptMessageReply* reply) {
  core::Caller caller;
  caller.webview_label = w.label();
  caller.window_label = w.label();
  caller.webview_is_window = true;
  // Only the program's own pages may call: the sender's current document must come
  // from the asset origin, whatever the message says.
  caller.from_assets = w.document_on_assets();
  // Gives the router the way back to this page for deliveries that follow the answer.
  caller.sink = w.queue();

  // The reply object must be returned on the main thread exactly once.
  struct ReplyHold {
    // Holds the two references an answer needs: the reply itself and the context in which its
    // value is made.
    WebKitScriptMessageReply* reply;
    JSCContext* ctx;
  };
  // The last copy may be let go on a worker thread, but these objects must be released on the main
  // thread, so the custom deleter moves there when needed.
  auto hold = std::shared_ptr<ReplyHold>(
      new ReplyHold{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))},
      [this](ReplyHold* h) {
        auto drop = [h] {
          webkit_script_message_reply_unref(h->reply);
          g_object_unref(h->ctx);
          delete h;
        };
        if (on_main_thread()) drop();
        else run_on_main_later(drop);
      });
  // A call comes as JSON text, or as a value when it holds long strings; the answer goes
  // back in the same way, chosen by what it holds, and is built once from the reply.
  const bool as_text = jsc_value_is_string(value);
  trace::mark("first_ipc");
  // The lambda shares hold, so the reply stays alive until the answer is sent, however long the
  // command takes.
  caller.reply = [this, hold](Json r) {
    auto send = [hold, r = std::move(r)] {
      // Long strings travel as JavaScript values, and everything else as one JSON text.
      JSCValue* v = holds_long_strings(r) ? jsc_from_json(hold->ctx, r)
                                          : jsc_value_new_string(hold->ctx, to_text(r).c_str());
      webkit_script_message_reply_return_value(hold->reply, v);
      g_object_unref(v);
      trace::mark("first_ipc_answer");
    };
    if (on_main_thread()) send();
    else run_on_main_later(std::move(send));
  };

  if (as_text) {
    // The text is freed when this block ends; a null result is passed on as an empty message.
    g_autofree char* text = jsc_value_to_string(value);
    router_.handle(std::move(caller), std::string_view(text ? text : ""));
    return;
  }
  // An array is an object in JavaScript too, so it has to be excluded by its own test.
  if (!jsc_value_is_object(value) || jsc_value_is_array(value)) {
    caller.reply(Json{{"err", "malformed IPC message"}});
    return;
  }
  // The key is checked before the arguments are converted: a refused message costs nothing.
  Json msg = Json::object();
  // Only the small fields are converted at this point, and those missing from the message are left
  // out.
  for (const char* field : {"k", "i", "c"})
    if (auto v = json_property(value, field)) msg[field] = std::move(*v);
  auto k = msg.find("k");
  // The type is checked before get_ref, which requires a string.
  if (k != msg.end() && k->is_string() && router_.accepts_key(k->get_ref<const std::string&>())) {
    JSCValue* args = jsc_value_object_get_property(value, "a");
    // A call without arguments is valid and goes on without "a". Arguments that are present but
    // cannot be converted are answered as malformed.
    bool given = args && !jsc_value_is_undefined(args);
    auto a = given ? json_from_jsc(args) : std::nullopt;
    if (args) g_object_unref(args);
    if (given && !a) {
      caller.reply(Json{{"err", "malformed IPC message"}});
      return;
    }
    if (a) msg["a"] = std::move(*a);
  }
  // A message whose key was not accepted arrives here as well, but without its arguments.
  router_.handle_value(std::move(caller), std::move(msg));
}

void GtkApp::on_scheme_request(WebKitURISchemeRequest* req, gpointer p) {
  trace::mark("page_request");
  auto* self = static_cast<GtkApp*>(p);
  // Only the program's own web views load from the asset scheme.
  if (!webkit_uri_scheme_request_get_web_view(req) || !self->config_.assets) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "not allowed");
    webkit_uri_scheme_request_finish_error(req, err);
    g_error_free(err);
    return;
  }
  // Copied, because the worker thread may use it after this handler has returned.
  std::string uri = webkit_uri_scheme_request_get_uri(req);
  // Completes a request either way: no answer becomes a "not found" error, anything else a
  // response with status 200. It calls WebKit, so it has to run on the main thread.
  auto finish = [self](WebKitURISchemeRequest* r, std::optional<AssetResponse> answer) {
    if (!answer) {
      GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such asset");
      webkit_uri_scheme_request_finish_error(r, err);
      g_error_free(err);
      return;
    }
    // The body is moved to the heap and handed to GLib together with its deleter, so a large asset
    // is not copied again.
    auto* body = new std::string(std::move(answer->body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer b) { delete static_cast<std::string*>(b); }, body);
    gsize size = g_bytes_get_size(bytes);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(resp, 200, "OK");
    webkit_uri_scheme_response_set_content_type(resp, answer->content_type.c_str());
    // Once headers are set WebKit reads the type from them, so it goes in the same map.
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(h, "Content-Type", answer->content_type.c_str());
    soup_message_headers_append(h, "Access-Control-Allow-Origin", self->config_.origin().c_str());
    webkit_uri_scheme_response_set_http_headers(resp, h);
    webkit_uri_scheme_request_finish_with_response(r, resp);
    g_object_unref(resp);
  };
  // Large assets are decompressed off the main thread so the window stays responsive.
  std::string path = uri.substr(0, uri.find_first_of("?#"));
  const auto* stored = self->config_.assets->find(path.substr(std::min(path.size(), self->config_.origin().size())));
  // Anything stored in less than 256 KiB, that is 262144 bytes, is answered at once. So is an
  // unknown path, which has nothing to decompress.
  if (!stored || stored->stored.size() < 256 * 1024) {
    finish(req, answer_asset_request(*self->config_.assets, uri, self->config_.origin()));
    return;
  }
  // Keeps the request alive until the worker's answer is back; the matching unref follows finish()
  // on the main thread.
  g_object_ref(req);
  self->runtime_.spawn_blocking([self, req, uri, finish] {
    auto answer = answer_asset_request(*self->config_.assets, uri, self->config_.origin());
    // Mutable, so that the body can be moved out of the capture and not copied.
    self->run_on_main_later([req, finish, answer = std::move(answer)]() mutable {
      finish(req, std::move(answer));
      g_object_unref(req);
    });
  });
}

void GtkApp::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, GtkApp* self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, self->config_.product_name.c_str());
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkApp::on_automation_create_view), self);
}

// Automation drives the first configured window as it stands and gets no view of its own. The
// result is null when no window is configured or that one is closed.
WebKitWebView* GtkApp::on_automation_create_view(WebKitAutomationSession*, GtkApp* self) {
  if (self->config_.windows.empty()) return nullptr;
  auto* w = static_cast<WebWindow*>(self->window(self->config_.windows.front().label));
  return w ? w->view() : nullptr;
}

} // namespace framework::gtkimpl

namespace framework {

// The order of these calls counts: plugins are initialized and their page scripts added in this
// order, and they are cleaned up in reverse.
Builder& Builder::plugin(std::unique_ptr<Plugin> p) {
  parts_.plugins.push_back(std::move(p));
  return *this;
}
Builder& Builder::on_window_event(WindowEventHandler h) {
  parts_.window_event = std::move(h);
  return *this;
}
Builder& Builder::invoke_handler(CommandHandler h) {
  parts_.invoke = std::move(h);
  return *this;
}
Builder& Builder::setup(SetupFn fn) {
  parts_.setup = std::move(fn);
  return *this;
}

// Moves the collected parts into the application, so a builder serves for one build. When start()
// fails, the application is destroyed here and only its error goes back.
Result<std::unique_ptr<App>> Builder::build(AppConfig config, std::vector<std::string> argv) {
  auto app = std::make_unique<gtkimpl::GtkApp>(std::move(config), std::move(parts_), std::move(argv));
  auto r = app->start();
  if (!r) return error(r.error());
  return std::unique_ptr<App>(std::move(app));
}

void fatal(std::string_view message, std::string_view detail) {
  // The lengths are passed along because a string_view need not end in a zero.
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(message.size()), message.data(),
               static_cast<int>(detail.size()), detail.data());
  std::fflush(stderr);
  // Ends the process at once: no destructors and no plugin cleanup run.
  std::abort();
}

} // namespace framework
