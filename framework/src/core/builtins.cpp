/*
 * Answers the app, event, window and webview commands that a page sends over the IPC bridge. Each
 * *_builtin() function returns a closure that holds the AppHandle by reference, and the event one
 * also the EventHub, so those objects must outlive the handlers. A handler returns true once it
 * has resolved or rejected the invocation. For an unknown command the app and event handlers
 * return false and leave it unanswered, while the window and webview handlers reject it
 * themselves.
 */
#include "builtins.h"

#include <cctype>

namespace framework::core {

namespace {

// Returns true because a rejection is also an answer, which lets a handler end with a plain return
// of this call.
bool not_supported(const std::string& facility, const std::string& cmd, const Invocation& inv) {
  inv.reject("Command plugin:" + facility + "|" + cmd + " not supported");
  return true;
}

// {"Logical": {...}}, {"Physical": {...}} or a plain {width, height} / {x, y}. Physical
// values are divided by the window's scale.
std::optional<std::pair<double, double>> read_pair(const Json& v, const char* a, const char* b,
                                                   double scale) {
  // Points into v instead of copying, so the wrapped and the plain form share the checks below.
  const Json* obj = &v;
  double div = 1.0;
  // If both wrappers are present, Logical wins and nothing is divided.
  if (v.is_object() && v.contains("Logical")) obj = &v["Logical"];
  else if (v.is_object() && v.contains("Physical")) {
    obj = &v["Physical"];
    // A scale of zero or less falls back to 1, which avoids dividing by zero. Physical 1600 x 1200
    // at scale 2 gives 800 x 600.
    div = scale > 0 ? scale : 1.0;
  }
  // The wrapper may hold something other than an object, so this is tested before the members are
  // read.
  if (!obj->is_object() || !(*obj).contains(a) || !(*obj).contains(b)) return std::nullopt;
  const Json& x = (*obj)[a];
  const Json& y = (*obj)[b];
  if (!x.is_number() || !y.is_number()) return std::nullopt;
  return std::make_pair(x.get<double>() / div, y.get<double>() / div);
}

} // namespace

// A monitor without a name is sent with a null name, so the field is present either way.
Json monitor_json(const MonitorInfo& m) {
  Json name = m.name ? Json(*m.name) : Json();
  return {{"name", name},
          {"size", {{"width", m.width}, {"height", m.height}}},
          {"position", {{"x", m.x}, {"y", m.y}}},
          {"scaleFactor", m.scale}};
}

// Where monitors overlap, the first in the list wins; a point on none of them gives nullopt.
std::optional<MonitorInfo> monitor_at(const std::vector<MonitorInfo>& monitors, int x, int y) {
  for (const auto& m : monitors)
    if (m.contains(x, y)) return m;
  return std::nullopt;
}

// Answers from the configuration or with constants. The two listener commands are rejected
// explicitly, whereas an unknown name returns false with no answer given.
BuiltinHandler app_builtin(AppHandle& app) {
  return [&app](const std::string& cmd, const Invocation& inv) {
    const auto& c = app.config();
    if (cmd == "name") inv.resolve(c.product_name);
    else if (cmd == "version") inv.resolve(c.version);
    else if (cmd == "identifier") inv.resolve(c.identifier);
    else if (cmd == "framework_version") inv.resolve("1.0.0");
    else if (cmd == "bundle_type") inv.resolve("deb");
    else if (cmd == "supports_multiple_windows") inv.resolve(true);
    else if (cmd == "register_listener" || cmd == "remove_listener") return not_supported("app", cmd, inv);
    else return false;
    return true;
  };
}

// The event name is read and checked before the command is looked at, so each command here needs a
// valid one, unlisten included.
BuiltinHandler event_builtin(AppHandle& app, EventHub& hub) {
  return [&app, &hub](const std::string& cmd, const Invocation& inv) {
    auto event = args::string(inv, "event");
    // The comma expression, used throughout these handlers, rejects first and then returns true to
    // report the call as answered.
    if (!event) return inv.reject(event.error()), true;
    if (!valid_event_name(event.value()))
      return inv.reject("invalid args `event` for command `" + cmd +
                        "`: event names may hold letters, digits, '-', '/', ':' and '_' only"),
             true;
    if (cmd == "listen") {
      auto handler = args::u32(inv, "handler");
      if (!handler) return inv.reject(handler.error()), true;
      // Records where events must go: the calling webview and window, its delivery channel and the
      // id of the page's callback. The value listen() returns is what the page later sends back as
      // eventId.
      EventHub::Listener l{inv.webview_label(), inv.window_label(), inv.delivery(), event.value(),
                           handler.value()};
      inv.resolve(hub.listen(std::move(l)));
    } else if (cmd == "unlisten") {
      const Json& a = inv.args();
      auto it = a.find("eventId");
      // Only a non-negative integer passes; -1, 1.5 or a string is refused before the conversion
      // below.
      if (it == a.end() || !it->is_number_unsigned())
        return inv.reject("invalid args `eventId` for command `unlisten`: expected a number"), true;
      // Passes the caller's own webview label along with the id, so the hub knows who is asking.
      hub.unlisten(inv.webview_label(), it->get<std::uint64_t>());
      inv.resolve(nullptr);
    } else if (cmd == "emit") {
      const Json& a = inv.args();
      // A missing payload is sent as null rather than refused.
      Json payload = a.contains("payload") ? a["payload"] : Json();
      hub.emit(event.value(), payload);
      inv.resolve(nullptr);
    } else if (cmd == "emit_to") {
      const Json& a = inv.args();
      Json payload = a.contains("payload") ? a["payload"] : Json();
      std::string target;
      // The target may be a bare string or an object with a string label, so "main" and {"label":
      // "main"} mean the same. Anything else is rejected and no event is emitted.
      if (a.contains("target") && a["target"].is_string()) target = a["target"].get<std::string>();
      else if (a.contains("target") && a["target"].is_object() && a["target"].contains("label") &&
               a["target"]["label"].is_string())
        target = a["target"]["label"].get<std::string>();
      else return inv.reject("invalid args `target` for command `emit_to`: expected a label"), true;
      hub.emit(event.value(), payload, target);
      inv.resolve(nullptr);
    } else {
      return false;
    }
    (void)app;
    return true;
  };
}

// Acts on the window named by a string `label` argument, or on the caller's own window when there
// is none. The target is looked up once, before the command is matched, so a wrong label is
// reported even for an unknown command.
BuiltinHandler window_builtin(AppHandle& app) {
  return [&app](const std::string& cmd, const Invocation& inv) {
    const Json& a = inv.args();
    std::string label = inv.window_label();
    if (a.is_object() && a.contains("label") && a["label"].is_string()) label = a["label"].get<std::string>();
    // Handled ahead of the lookup because it concerns no single window and must work whatever the
    // label says.
    if (cmd == "get_all_windows") {
      Json out = Json::array();
      for (auto* w : app.windows()) out.push_back(w->label());
      inv.resolve(out);
      return true;
    }
    Window* w = app.window(label);
    if (!w) return inv.reject("window not found: " + label), true;
    // A missing value becomes null, which set_min_size accepts and the other setters refuse.
    const Json value = (a.is_object() && a.contains("value")) ? a["value"] : Json();
    // Sends the rejection itself when the value is not a boolean, so a caller that gets nullopt
    // must not answer again.
    auto flag = [&]() -> std::optional<bool> {
      if (value.is_boolean()) return value.get<bool>();
      inv.reject("invalid args `value` for command `" + cmd + "`: expected a boolean");
      return std::nullopt;
    };
    // For operations that can fail: turns their Result into exactly one answer.
    auto done = [&](const Result<void>& r) {
      if (r.ok()) inv.resolve(nullptr);
      else inv.reject(r.error());
    };

    // The comma joins the action and its answer into one statement, so both belong to the same
    // branch of the chain.
    if (cmd == "show") w->show(), inv.resolve(nullptr);
    else if (cmd == "hide") w->hide(), inv.resolve(nullptr);
    else if (cmd == "set_focus") w->set_focus(), inv.resolve(nullptr);
    else if (cmd == "minimize") w->minimize(), inv.resolve(nullptr);
    else if (cmd == "unminimize") w->unminimize(), inv.resolve(nullptr);
    else if (cmd == "maximize") w->maximize(), inv.resolve(nullptr);
    else if (cmd == "unmaximize") w->unmaximize(), inv.resolve(nullptr);
    else if (cmd == "toggle_maximize" || cmd == "internal_toggle_maximize") w->toggle_maximize(), inv.resolve(nullptr);
    else if (cmd == "center") w->center(), inv.resolve(nullptr);
    else if (cmd == "close") w->close(), inv.resolve(nullptr);
    else if (cmd == "start_dragging") done(w->start_dragging());
    else if (cmd == "is_visible") inv.resolve(w->is_visible());
    else if (cmd == "is_focused") inv.resolve(w->is_focused());
    else if (cmd == "is_maximized") inv.resolve(w->is_maximized());
    else if (cmd == "is_minimized") inv.resolve(w->is_minimized());
    else if (cmd == "is_decorated") inv.resolve(w->is_decorated());
    else if (cmd == "is_resizable") inv.resolve(w->is_resizable());
    else if (cmd == "is_always_on_top") inv.resolve(w->is_always_on_top());
    else if (cmd == "is_closable" || cmd == "is_maximizable" || cmd == "is_minimizable" || cmd == "is_enabled")
      inv.resolve(true);
    else if (cmd == "is_fullscreen") inv.resolve(false);
    else if (cmd == "title") inv.resolve(w->title());
    else if (cmd == "scale_factor") inv.resolve(w->scale_factor());
    else if (cmd == "inner_size") inv.resolve(w->inner_size());
    else if (cmd == "outer_size") inv.resolve(w->outer_size());
    else if (cmd == "outer_position" || cmd == "inner_position") inv.resolve(w->outer_position());
    else if (cmd == "theme") inv.resolve("dark");
    else if (cmd == "available_monitors") {
      Json out = Json::array();
      for (const auto& m : w->monitors()) out.push_back(monitor_json(m));
      inv.resolve(out);
    } else if (cmd == "current_monitor" || cmd == "primary_monitor") {
      auto m = cmd == "current_monitor" ? w->current_monitor() : w->primary_monitor();
      // With no such monitor the answer is null, not an error.
      inv.resolve(m ? monitor_json(*m) : Json());
    } else if (cmd == "monitor_from_point") {
      // Physical pixels, like the answers; a point between monitors has none.
      auto p = read_pair(value, "x", "y", 1.0);
      // The scale of 1.0 leaves the coordinates undivided even when they come wrapped as Physical.
      if (!p) return inv.reject("invalid args `value` for command `monitor_from_point`: expected a position"), true;
      // The casts drop the fraction, so 10.9 is looked up as pixel 10.
      auto m = monitor_at(w->monitors(), static_cast<int>(p->first), static_cast<int>(p->second));
      inv.resolve(m ? monitor_json(*m) : Json());
    } else if (cmd == "cursor_position") {
      auto p = w->cursor_position();
      if (!p) return inv.reject(p.error()), true;
      inv.resolve(Json{{"x", p.value().x}, {"y", p.value().y}});
    }
    else if (cmd == "set_size" || cmd == "set_min_size") {
      auto size = read_pair(value, "width", "height", w->scale_factor());
      // Null is allowed for set_min_size alone and becomes 0 x 0 below; for set_size it is an
      // error.
      if (!size && !(cmd == "set_min_size" && value.is_null()))
        return inv.reject("invalid args `value` for command `" + cmd + "`: expected a size"), true;
      // Fractions left by the scaling are cut off: 1001 physical pixels at scale 2 make 500.5 and
      // end up as 500.
      int width = size ? static_cast<int>(size->first) : 0;
      int height = size ? static_cast<int>(size->second) : 0;
      if (cmd == "set_size") w->set_size(width, height);
      else w->set_min_size(width, height);
      inv.resolve(nullptr);
    } else if (cmd == "set_position") {
      // Physical positions are divided by the scale of the window being moved, not of the one that
      // sent the command.
      auto pos = read_pair(value, "x", "y", w->scale_factor());
      if (!pos) return inv.reject("invalid args `value` for command `set_position`: expected a position"), true;
      w->set_position(static_cast<int>(pos->first), static_cast<int>(pos->second));
      inv.resolve(nullptr);
    } else if (cmd == "set_always_on_top") {
      // The setter and the answer both hang on the condition; without a boolean, flag() has
      // already rejected the call.
      if (auto on = flag()) w->set_always_on_top(*on), inv.resolve(nullptr);
    } else if (cmd == "set_resizable") {
      if (auto on = flag()) w->set_resizable(*on), inv.resolve(nullptr);
    } else if (cmd == "set_focusable") {
      if (auto on = flag()) w->set_focusable(*on), inv.resolve(nullptr);
    } else if (cmd == "set_ignore_cursor_events") {
      if (auto on = flag()) done(w->set_ignore_cursor_events(*on));
    } else if (cmd == "set_title") {
      if (!value.is_string()) return inv.reject("invalid args `value` for command `set_title`: expected a string"), true;
      w->set_title(value.get<std::string>());
      inv.resolve(nullptr);
    } else {
      return not_supported("window", cmd, inv);
    }
    return true;
  };
}

// Starts from WindowConfig's defaults and overrides only what the page supplied. A label is the
// one required option; other options that are missing or of the wrong type are ignored without an
// error.
Result<WindowConfig> window_config_from_options(const Json& o) {
  if (!o.is_object()) return error("invalid args `options` for command `create_webview_window`: expected an object");
  WindowConfig c;
  auto str = [&](const char* k, std::string& out) {
    if (o.contains(k) && o[k].is_string()) out = o[k].get<std::string>();
  };
  auto num = [&](const char* k, int& out) {
    // Read as double and then truncated, so a width of 800.7 becomes 800.
    if (o.contains(k) && o[k].is_number()) out = static_cast<int>(o[k].get<double>());
  };
  auto flag = [&](const char* k, bool& out) {
    if (o.contains(k) && o[k].is_boolean()) out = o[k].get<bool>();
  };
  str("label", c.label);
  // Also catches a label that is missing or not a string, as str() then leaves the default in
  // place.
  if (c.label.empty()) return error("invalid args `options` for command `create_webview_window`: a label is required");
  // The unsigned type matters: isalnum is undefined for negative values, which a plain char can
  // hold for non-ASCII bytes. "main-2" passes, while "my window" fails at the space.
  for (unsigned char ch : c.label)
    if (!std::isalnum(ch) && ch != '-' && ch != '/' && ch != ':' && ch != '_')
      return error("window labels may hold letters, digits, '-', '/', ':' and '_' only");
  str("url", c.url);
  str("title", c.title);
  num("width", c.width);
  num("height", c.height);
  num("minWidth", c.min_width);
  num("minHeight", c.min_height);
  num("x", c.x);
  num("y", c.y);
  flag("decorations", c.decorations);
  flag("visible", c.visible);
  flag("focus", c.focus);
  flag("focusable", c.focusable);
  flag("resizable", c.resizable);
  flag("transparent", c.transparent);
  flag("alwaysOnTop", c.always_on_top);
  flag("skipTaskbar", c.skip_taskbar);
  flag("shadow", c.shadow);
  flag("center", c.center);
  // Set whatever the page asks for; no option feeds this field.
  c.background_throttling = BackgroundThrottling::Disabled;
  return c;
}

// Windows and webviews share one label here, so webview commands look up their target with
// app.window().
BuiltinHandler webview_builtin(AppHandle& app) {
  return [&app](const std::string& cmd, const Invocation& inv) {
    if (cmd == "create_webview_window") {
      const Json& a = inv.args();
      // Missing options are passed on as null, which the function refuses as not being an object.
      auto cfg = window_config_from_options(a.is_object() && a.contains("options") ? a["options"] : Json());
      if (!cfg) return inv.reject(cfg.error()), true;
      // Checked before creation so that a label that is taken gets its own message and the
      // existing window is left alone.
      if (app.window(cfg.value().label)) return inv.reject("a window labelled " + cfg.value().label + " already exists"), true;
      auto w = app.create_window(cfg.value());
      if (!w) return inv.reject(w.error()), true;
      inv.resolve(nullptr);
    } else if (cmd == "get_all_webviews") {
      Json out = Json::array();
      for (auto* w : app.windows()) out.push_back({{"label", w->label()}, {"windowLabel", w->label()}});
      inv.resolve(out);
    } else if (cmd == "webview_size" || cmd == "webview_position") {
      const Json& a = inv.args();
      std::string label = inv.webview_label();
      if (a.is_object() && a.contains("label") && a["label"].is_string()) label = a["label"].get<std::string>();
      Window* w = app.window(label);
      if (!w) return inv.reject("webview not found: " + label), true;
      // The position is always the origin; only the size is taken from the window.
      inv.resolve(cmd == "webview_size" ? w->inner_size() : Json{{"x", 0}, {"y", 0}});
    } else {
      return not_supported("webview", cmd, inv);
    }
    return true;
  };
}

} // namespace framework::core
