// Desktop notifications through the session's notification server
// (org.freedesktop.Notifications). The desktop asks no permission of its own, so every
// permission question is answered "granted".
#include "../core/xdg.h"
#include "framework/plugins.h"

#include <gio/gio.h>

namespace framework {

namespace {

// The server uses the same string for its bus name and its interface, so the Notify call passes
// this constant for both.
constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// After a successful read_options the title came from a JSON string, though it may be empty. The
// other two are empty when the page left them out.
struct Options {
  std::string title, body, icon;
};

// Checks the shape of the arguments before any D-Bus work is done. Error texts carry the command
// name, so `show` and `notify` each report under the name the page used. Keys other than the three
// read here are ignored.
Result<Options> read_options(const std::string& cmd, const Invocation& inv) {
  const Json& a = inv.args();
  const std::string bad = "invalid args `options` for command `" + cmd + "`: ";
  if (!a.is_object() || !a.contains("options") || !a["options"].is_object())
    return error(bad + "expected an object");
  const Json& o = a["options"];
  Options out;
  if (!o.contains("title") || !o["title"].is_string())
    return error(bad + "a title text is required");
  out.title = o["title"].get<std::string>();
  // Pairs each optional key with the member it fills, so both follow one rule: {"body": null} or
  // no body leaves the member empty, while {"body": 5} fails the whole call.
  for (auto [key, field] : {std::pair{"body", &out.body}, std::pair{"icon", &out.icon}}) {
    if (!o.contains(key) || o[key].is_null()) continue;
    if (!o[key].is_string()) return error(bad + "`" + key + "` must be a text");
    *field = o[key].get<std::string>();
  }
  return out;
}

class NotificationPlugin final : public Plugin {
public:
  ~NotificationPlugin() override { cleanup(); }
  std::string name() const override { return "notification"; }

  Result<void> init(AppHandle& app, const Json&) override {
    app_ = &app;
    return {};
  }

  // The return value says whether the command belongs to this plugin, not whether it worked: a
  // rejected notify still returns true.
  bool handle(const std::string& cmd, const Invocation& inv) override {
    if (cmd == "notify" || cmd == "show")
      notify(cmd, inv);
    else if (cmd == "is_permission_granted")
      inv.resolve(true);
    else if (cmd == "request_permission" || cmd == "permission_state")
      inv.resolve("granted");
    else if (cmd == "check_permissions")
      inv.resolve(Json{{"display", "granted"}});
    else
      return false;
    return true;
  }

  // Also run by the destructor, so it must bear being called twice; clearing the pointer ensures
  // that. A later notify would connect again through bus().
  void cleanup() override {
    if (conn_) g_object_unref(conn_);
    conn_ = nullptr;
  }

private:
  // Connects on first use and keeps the connection for later calls. On failure it fills why and
  // leaves conn_ null, so the next notification tries again. The caller borrows the pointer and
  // must not unref it.
  GDBusConnection* bus(std::string& why) {
    if (conn_) return conn_;
    GError* err = nullptr;
    conn_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!conn_) {
      why = err ? err->message : "no session bus";
      if (err) g_error_free(err);
    }
    return conn_;
  }

  void notify(const std::string& cmd, const Invocation& inv) {
    auto o = read_options(cmd, inv);
    if (!o) return inv.reject(o.error());
    std::string why;
    GDBusConnection* conn = bus(why);
    if (!conn) return inv.reject("cannot show the notification: " + why);
    // Servers read the body (and some the summary) as markup: text stays text.
    const std::string title = xdg::escape_markup(o.value().title);
    const std::string body = xdg::escape_markup(o.value().body);
    // No actions or hints are sent, but the Notify signature still needs both containers.
    // g_variant_new consumes the builders, so they are not cleared here.
    GVariantBuilder actions, hints;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // The 0u is the id of a notification to replace, where zero means a new one; the -1 leaves the
    // display time to the server.
    GVariant* params =
        g_variant_new("(susssasa{sv}i)", app_->config().product_name.c_str(), 0u,
                      o.value().icon.c_str(), title.c_str(), body.c_str(), &actions, &hints, -1);
    // Returns at once; the page gets its answer from the callback, at the latest after the 10000
    // ms timeout. The call takes over the floating params.
    g_dbus_connection_call(
        conn, kService, kPath, kService, "Notify", params, G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
        [](GObject* src, GAsyncResult* res, gpointer p) {
          // Takes ownership of the heap copy of the invocation made for this call, so it is freed
          // on both outcomes. The caller's reference may be gone by the time the reply arrives.
          std::unique_ptr<Invocation> call(static_cast<Invocation*>(p));
          GError* err = nullptr;
          GVariant* r = g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), res, &err);
          if (r) {
            g_variant_unref(r);
            call->resolve(nullptr);
          } else {
            call->reject(std::string("cannot show the notification: ") +
                         (err ? err->message : "no answer"));
          }
          if (err) g_error_free(err);
        },
        new Invocation(inv));
  }

  AppHandle* app_ = nullptr;
  GDBusConnection* conn_ = nullptr;
};

} // namespace

std::unique_ptr<Plugin> notification_plugin() {
  return std::make_unique<NotificationPlugin>();
}

} // namespace framework
