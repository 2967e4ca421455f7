// One running instance per user session: the first process owns a name on the session bus
// and serves a hand-over method; a later one calls it with its argv and working directory,
// then exits.
#include "framework/plugins.h"

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace framework {

// Example: com.example.my-app gives com.example.my_app.SingleInstance. Both launches derive the
// name from the identifier alone, so changing this mapping stops a new build from finding a
// running older one.
std::string single_instance_bus_name(const std::string& identifier) {
  // Bus name elements may not start with a digit or hold "-".
  std::string out;
  for (char c : identifier) out += (c == '-') ? '_' : c;
  return out + ".SingleInstance";
}

namespace {

// Object paths use slashes where bus names use dots and do not allow "-" either:
// com.example.my-app gives /com/example/my_app/SingleInstance. Like the bus name, it must come out
// the same in both processes.
std::string object_path(const std::string& identifier) {
  std::string p = "/";
  for (char c : identifier) p += (c == '.') ? '/' : ((c == '-') ? '_' : c);
  return p + "/SingleInstance";
}

// Arguments and folders are bytes, not text: "ExecuteCallbackBytes" carries them exactly.
// "ExecuteCallback" takes text for launches of earlier versions (and is what a launch falls
// back to when the running instance is one of those).
constexpr const char* kIntrospection = R"XML(<node>
  <interface name="org.framework.SingleInstance">
    <method name="ExecuteCallbackBytes">
      <arg type="aay" name="argv" direction="in"/>
      <arg type="ay" name="cwd" direction="in"/>
    </method>
    <method name="ExecuteCallback">
      <arg type="as" name="argv" direction="in"/>
      <arg type="s" name="cwd" direction="in"/>
    </method>
  </interface>
</node>)XML";

// Must match the interface name in the XML above, since the caller addresses the methods by it.
constexpr const char* kInterface = "org.framework.SingleInstance";

// getcwd allocates the buffer here, so a path of any length fits and must be freed. If the folder
// has been deleted or cannot be read, the result is empty and the hand-over goes on without it.
std::string current_dir() {
  char* d = getcwd(nullptr, 0);
  std::string out = d ? d : "";
  std::free(d);
  return out;
}

// Builds an "ay" value, copying the bytes. The result is floating and is taken over by the builder
// or tuple it is put into.
GVariant* bytes_value(const std::string& s) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, s.data(), s.size(), 1);
}

// The data pointer belongs to v, so the bytes are copied before the caller unrefs it. For an empty
// array the pointer may be null, hence the test on n.
std::string bytes_of(GVariant* v) {
  gsize n = 0;
  const void* data = g_variant_get_fixed_array(v, &n, 1);
  return n ? std::string(static_cast<const char*>(data), n) : std::string();
}

// Text for the older method: invalid sequences become U+FFFD, nothing is dropped.
std::string repaired(const std::string& s) {
  gchar* t = g_utf8_make_valid(s.data(), static_cast<gssize>(s.size()));
  std::string out = t;
  g_free(t);
  return out;
}

// Depending on who holds the bus name, init either leaves this process serving on_method or ends
// it in hand_over. The registered object holds a raw pointer to this plugin, so cleanup must
// unregister it before the plugin goes away.
class SingleInstancePlugin final : public Plugin {
public:
  SingleInstancePlugin(SecondInstanceFn fn, bool deep_link) : on_second_(std::move(fn)), deep_link_(deep_link) {}
  ~SingleInstancePlugin() override { cleanup(); }

  std::string name() const override { return "single-instance"; }

  Result<void> init(AppHandle& app, const Json&) override {
    app_ = &app;
    GError* err = nullptr;
    conn_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!conn_) {
      // Without a session bus nothing can be handed over; this process simply runs.
      std::fprintf(stderr, "single-instance: no session bus (%s); running without hand-over\n",
                   err ? err->message : "unknown error");
      if (err) g_error_free(err);
      return {};
    }
    const std::string& id = app.config().identifier;
    bus_name_ = single_instance_bus_name(id);
    path_ = object_path(id);

    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, &err);
    if (!node) return fail(err);
    // Static because GDBus keeps the pointer to the table for as long as the object is registered.
    static const GDBusInterfaceVTable vtable = {&SingleInstancePlugin::on_method, nullptr, nullptr, {}};
    // The object is in place before the name is taken, so no caller finds the name without it.
    reg_id_ = g_dbus_connection_register_object(conn_, path_.c_str(), node->interfaces[0], &vtable, this, nullptr, &err);
    // The registration holds its own reference to the interface description, so the parsed node
    // can go right away, on success and on failure.
    g_dbus_node_info_unref(node);
    if (!reg_id_) return fail(err);

    GVariant* reply = g_dbus_connection_call_sync(
        conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", bus_name_.c_str(), 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &err);
    if (!reply) return fail(err);
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    // RequestName answers 1 for a new owner and 4 when this connection already owned the name.
    // With queueing switched off, the remaining normal answer is 3: another process has it.
    if (result == 1 || result == 4) {
      owns_name_ = true;
      return {};
    }
    hand_over(); // does not return
    return {};
  }

  void cleanup() override {
    if (!conn_) return;
    // Undoes init in reverse: the name goes first, then the object, so a caller that still finds
    // the name also finds the object. The short timeout keeps a stuck bus from holding up the exit
    // for more than a second.
    if (owns_name_) {
      GVariant* r = g_dbus_connection_call_sync(conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "ReleaseName",
                                                g_variant_new("(s)", bus_name_.c_str()), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
      if (r) g_variant_unref(r);
      owns_name_ = false;
    }
    if (reg_id_) g_dbus_connection_unregister_object(conn_, reg_id_);
    reg_id_ = 0;
    // Messages are written by a worker thread, so queued ones, such as a reply to a second launch,
    // are pushed out before the connection is dropped.
    g_dbus_connection_flush_sync(conn_, nullptr, nullptr);
    g_object_unref(conn_);
    conn_ = nullptr;
  }

private:
  // Turns a GError into a Result and frees it; the caller must not touch err afterwards. The
  // connection and any registered object stay until cleanup.
  Result<void> fail(GError* err) {
    std::string text = err ? err->message : "unknown D-Bus error";
    if (err) g_error_free(err);
    return error(text);
  }

  // Blocks for up to 10 seconds. The caller owns the returned value, or the error when the result
  // is null.
  GVariant* call(const char* method, GVariant* params, GError** err) {
    return g_dbus_connection_call_sync(conn_, bus_name_.c_str(), path_.c_str(), kInterface, method, params, nullptr,
                                       G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, err);
  }

  // Runs in the later process, inside init, and ends it even when the running instance could not
  // be reached. The failure is only printed and the exit code is 0 either way, so no second
  // instance starts.
  [[noreturn]] void hand_over() {
    const std::string cwd = current_dir();
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("aay"));
    for (const auto& a : app_->args()) g_variant_builder_add_value(&b, bytes_value(a));
    GError* err = nullptr;
    GVariant* r = call("ExecuteCallbackBytes", g_variant_new("(aay@ay)", &b, bytes_value(cwd)), &err);
    // Only an unknown method leads to the text call. After another error, such as a timeout, the
    // first call may already have arrived, and repeating it could hand the launch over twice.
    if (!r && g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) {
      g_clear_error(&err);
      GVariantBuilder t;
      g_variant_builder_init(&t, G_VARIANT_TYPE("as"));
      for (const auto& a : app_->args()) g_variant_builder_add(&t, "s", repaired(a).c_str());
      r = call("ExecuteCallback", g_variant_new("(ass)", &t, repaired(cwd).c_str()), &err);
    }
    if (r) g_variant_unref(r);
    if (err) {
      std::fprintf(stderr, "single-instance: hand-over failed: %s\n", err->message);
      g_error_free(err);
    }
    // std::exit does not destroy objects held on the heap, so the plugin's destructor cannot be
    // relied on here.
    cleanup();
    std::exit(0);
  }

  // Runs in the first process for each hand-over. Both methods are reduced to the same argv and
  // dir, so the code after the branches need not know which one was called.
  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* params, GDBusMethodInvocation* invocation, gpointer p) {
    auto* self = static_cast<SingleInstancePlugin*>(p);
    std::vector<std::string> argv;
    std::string dir;
    if (g_strcmp0(method, "ExecuteCallbackBytes") == 0) {
      GVariant* list = g_variant_get_child_value(params, 0);
      GVariant* cwd = g_variant_get_child_value(params, 1);
      for (gsize i = 0, n = g_variant_n_children(list); i < n; ++i) {
        GVariant* a = g_variant_get_child_value(list, i);
        argv.push_back(bytes_of(a));
        g_variant_unref(a);
      }
      dir = bytes_of(cwd);
      g_variant_unref(cwd);
      g_variant_unref(list);
    } else if (g_strcmp0(method, "ExecuteCallback") == 0) {
      GVariantIter* iter = nullptr;
      const gchar* cwd = nullptr;
      // "&s" borrows the text from params without a copy, while the iterator is allocated and must
      // be freed. The strings are copied into argv and dir before the handlers run.
      g_variant_get(params, "(as&s)", &iter, &cwd);
      const gchar* s = nullptr;
      while (g_variant_iter_next(iter, "&s", &s)) argv.emplace_back(s);
      g_variant_iter_free(iter);
      dir = cwd ? cwd : "";
    } else {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
      return;
    }
    // The reply goes out before the handlers run, so the waiting process can exit without
    // depending on how long they take. A null value stands for an empty result.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // Must come before on_second_, which moves argv away.
    if (self->deep_link_) deep_link_handover(*self->app_, argv);
    if (self->on_second_) self->on_second_(*self->app_, std::move(argv), std::move(dir));
  }

  SecondInstanceFn on_second_;
  bool deep_link_ = true;
  AppHandle* app_ = nullptr;
  GDBusConnection* conn_ = nullptr;
  std::string bus_name_;
  std::string path_;
  guint reg_id_ = 0;
  bool owns_name_ = false;
};

} // namespace

std::unique_ptr<Plugin> single_instance_plugin(SecondInstanceFn fn, bool deep_link_handover) {
  return std::make_unique<SingleInstancePlugin>(std::move(fn), deep_link_handover);
}

} // namespace framework
