// Tray icons on the desktop's StatusNotifierItem protocol, spoken over GDBus directly: the
// item (org.kde.StatusNotifierItem) and its menu (com.canonical.dbusmenu) are objects of
// our own on the session bus, offered to every StatusNotifierWatcher that appears.
//
// What the protocol delivers: Activate (a primary click, reported as a left click's
// release with the panel's x/y), SecondaryActivate (middle), ContextMenu (right) and menu
// clicks. A panel handles presses, double clicks and pointer movement itself and never
// reports them, so those TrayIconEvent kinds do not occur here.
#include "app_gtk.h"

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace framework::gtkimpl {

namespace {

// Watchers look for an item at this fixed path when it registers with a bus name. The menu path
// below is free to choose, because the Menu property announces it.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemIface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuIface = "com.canonical.dbusmenu";
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

// GDBus checks incoming calls against this description before it runs the handlers, so on_method
// can unpack arguments without testing their types. Values returned for properties and methods
// must match the signatures here as well.
constexpr const char* kIntrospection = R"XML(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg name="revision" type="u"/>
      <arg name="parent" type="i"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg name="id" type="i"/>
      <arg name="timestamp" type="u"/>
    </signal>
  </interface>
</node>)XML";

// Goes up for each icon started and never down, so two icons of one process ask for different bus
// names.
std::atomic<int> g_item_count{0};

// dbusmenu labels read "_" as the mnemonic marker; ours have none.
std::string menu_label(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    // A doubled underscore shows as a literal one: "save_as" is sent as "save__as".
    if (c == '_') out += '_';
  }
  return out;
}

// One icon on the bus, with cfg_ as its state. A setter changes cfg_ first and then emits a
// signal; the panel answers by reading the new state through on_get_property or on_method. The
// registrations, the name watch and the pending call all hold this object's raw address, so it
// must not move and the destructor has to end them.
class SniTray final : public TrayIcon {
public:
  SniTray(GtkApp& app, TrayConfig cfg) : app_(app), cfg_(std::move(cfg)) {}

  ~SniTray() override {
    // Ends a registration call still in progress. Its callback may run from the main loop after
    // this object is gone, which on_registered has to allow for.
    g_cancellable_cancel(cancel_);
    if (watch_) g_bus_unwatch_name(watch_);
    if (conn_) {
      // The session connection is shared by the whole process and lives on after the unref below,
      // so the objects and the name must be given up explicitly or they would stay on the bus.
      if (item_reg_) g_dbus_connection_unregister_object(conn_, item_reg_);
      if (menu_reg_) g_dbus_connection_unregister_object(conn_, menu_reg_);
      if (owns_name_) {
        // Waits at most one second, so a bus that does not answer cannot hold up the shutdown for
        // long. The result makes no difference and is dropped.
        GVariant* r = g_dbus_connection_call_sync(
            conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "ReleaseName", g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
            1000, nullptr, nullptr);
        if (r) g_variant_unref(r);
      }
      // Pushes out messages that are still queued, before this object's reference to the
      // connection goes.
      g_dbus_connection_flush_sync(conn_, nullptr, nullptr);
      g_object_unref(conn_);
    }
    if (node_) g_dbus_node_info_unref(node_);
    g_object_unref(cancel_);
  }

  // Puts the item on the bus. Without a bus the icon still exists; nothing can show it.
  void start() {
    GError* err = nullptr;
    conn_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!conn_) {
      std::fprintf(stderr, "tray: no session bus (%s); the icon %s cannot be shown\n",
                   err ? err->message : "unknown error", cfg_.id.c_str());
      if (err) g_error_free(err);
      return;
    }
    node_ = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    // The empty third slot is the property setter; the properties described above are read-only.
    static const GDBusInterfaceVTable vtable = {
        &SniTray::on_method, &SniTray::on_get_property, nullptr, {}};
    // Both objects are exported before the name is requested and before a watcher hears of the
    // icon, so a panel that asks at once finds them.
    item_reg_ = g_dbus_connection_register_object(
        conn_, kItemPath, g_dbus_node_info_lookup_interface(node_, kItemIface), &vtable, this,
        nullptr, nullptr);
    menu_reg_ = g_dbus_connection_register_object(
        conn_, kMenuPath, g_dbus_node_info_lookup_interface(node_, kMenuIface), &vtable, this,
        nullptr, nullptr);
    // Process id and counter make the name unique: the second icon of process 4321 becomes
    // org.kde.StatusNotifierItem-4321-2.
    bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" +
                std::to_string(++g_item_count);
    GVariant* reply = g_dbus_connection_call_sync(
        conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", bus_name_.c_str(), 4u /* DO_NOT_QUEUE */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply) {
      guint32 result = 0;
      g_variant_get(reply, "(u)", &result);
      g_variant_unref(reply);
      // 1 means that this connection is now the primary owner. With another answer, or none,
      // owns_name_ stays false and the destructor releases nothing.
      owns_name_ = result == 1;
    }
    // The connection's unique name, such as ":1.42", also leads a watcher to the item, so a
    // refused name does not stop the icon. It must be settled before the watch below starts, as
    // on_watcher sends it.
    if (!owns_name_) bus_name_ = g_dbus_connection_get_unique_name(conn_);
    // Registered with every watcher that appears, now or later (a panel that restarts).
    watch_ = g_bus_watch_name_on_connection(conn_, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                            &SniTray::on_watcher, nullptr, this, nullptr);
  }

  const std::string& id() const override { return cfg_.id; }
  AppHandle& app() override { return app_; }
  std::string tooltip() const override { return cfg_.tooltip; }

  Result<void> set_tooltip(const std::string& text) override {
    cfg_.tooltip = text;
    // The signal carries no text: the panel reads the ToolTip property again, so cfg_ has to be
    // updated first.
    signal(kItemPath, kItemIface, "NewToolTip", nullptr);
    return {};
  }

  Result<void> set_menu(std::vector<TrayMenuItem> items) override {
    // Same shape means the same number of entries with separators in the same places. Renaming or
    // disabling an entry keeps the shape; adding one, or turning an entry into a separator,
    // changes it and makes the panel fetch the layout again.
    bool same_shape = items.size() == cfg_.menu.size();
    for (std::size_t i = 0; same_shape && i < items.size(); ++i)
      same_shape = items[i].separator == cfg_.menu[i].separator;
    cfg_.menu = std::move(items);
    // Raised for both kinds of change, because GetLayout reports it as the version of the menu it
    // returns.
    ++revision_;
    if (same_shape) {
      // Menu ids are positions counted from 1, since 0 is the root. They are not stable across
      // calls: after this one, id 2 is whatever entry now stands second.
      GVariantBuilder updated;
      g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
      for (std::size_t i = 0; i < cfg_.menu.size(); ++i)
        g_variant_builder_add(&updated, "(i@a{sv})", static_cast<gint32>(i + 1),
                              item_props(i + 1, nullptr));
      signal(kMenuPath, kMenuIface, "ItemsPropertiesUpdated",
             g_variant_new("(a(ia{sv})@a(ias))", &updated,
                           g_variant_new_array(G_VARIANT_TYPE("(ias)"), nullptr, 0)));
    } else {
      // Parent 0 names the root, so the panel reloads the whole menu.
      signal(kMenuPath, kMenuIface, "LayoutUpdated", g_variant_new("(ui)", revision_, 0));
    }
    return {};
  }

  Result<void> set_visible(bool visible) override {
    // The item stays registered either way; "Passive" asks the panel to hide it, and a later
    // "Active" brings it back without a new registration.
    visible_ = visible;
    signal(kItemPath, kItemIface, "NewStatus", g_variant_new("(s)", status()));
    return {};
  }

private:
  const char* status() const { return visible_ ? "Active" : "Passive"; }

  void signal(const char* path, const char* iface, const char* name, GVariant* params) {
    if (!conn_) {
      // Fresh parameters are floating and emitting the signal would consume them. Without a
      // connection nobody does, so they are sunk and released here.
      if (params) g_variant_unref(g_variant_ref_sink(params));
      return;
    }
    g_dbus_connection_emit_signal(conn_, nullptr, path, iface, name, params, nullptr);
  }

  // Runs when a watcher is already present and again whenever a new one takes the name. The call
  // goes to the owner's unique name, so it reaches the very watcher that was seen.
  static void on_watcher(GDBusConnection* conn, const gchar*, const gchar* owner, gpointer p) {
    auto* self = static_cast<SniTray*>(p);
    g_dbus_connection_call(
        conn, owner, "/StatusNotifierWatcher", kWatcher, "RegisterStatusNotifierItem",
        g_variant_new("(s)", self->bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
        self->cancel_, &SniTray::on_registered, self);
  }

  static void on_registered(GObject* src, GAsyncResult* res, gpointer p) {
    GError* err = nullptr;
    GVariant* r = g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), res, &err);
    if (r) g_variant_unref(r);
    if (err) {
      // A cancelled call means the destructor has run and p may point to a destroyed object, so p
      // is read only for other errors.
      if (!g_error_matches(err, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        std::fprintf(stderr, "tray: the panel refused the icon %s: %s\n",
                     static_cast<SniTray*>(p)->cfg_.id.c_str(), err->message);
      g_error_free(err);
    }
  }

  GVariant* pixmaps() const {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
    // The pixel data must hold exactly four bytes a pixel: a 2 by 2 icon needs 16. The width is
    // widened before multiplying so that large sizes do not overflow an int. A missing or
    // mismatched icon gives an empty list.
    if (cfg_.icon && cfg_.icon->width > 0 &&
        cfg_.icon->rgba.size() ==
            static_cast<std::size_t>(cfg_.icon->width) * cfg_.icon->height * 4) {
      // The protocol wants ARGB32 in network byte order: A, R, G, B for each pixel.
      const auto& rgba = cfg_.icon->rgba;
      std::vector<guint8> argb(rgba.size());
      for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        // Written byte by byte, the result does not depend on the machine's byte order: R 10, G
        // 20, B 30, A 255 becomes 255, 10, 20, 30.
        argb[i] = rgba[i + 3];
        argb[i + 1] = rgba[i];
        argb[i + 2] = rgba[i + 1];
        argb[i + 3] = rgba[i + 2];
      }
      // Copies the bytes, so the local vector may end with this block.
      GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
      g_variant_builder_add(&b, "(ii@ay)", cfg_.icon->width, cfg_.icon->height, bytes);
    }
    return g_variant_builder_end(&b);
  }

  static GVariant* empty_pixmaps() {
    // An empty array has no element to take its type from, so the type is given.
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
  }

  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar* iface,
                                   const gchar* prop, GError** err, gpointer p) {
    auto* self = static_cast<SniTray*>(p);
    std::string_view n(prop);
    // The interface is tested first because Status and IconThemePath exist in both, with other
    // values and, for IconThemePath, another type.
    if (g_strcmp0(iface, kMenuIface) == 0) {
      if (n == "Version") return g_variant_new_uint32(3);
      if (n == "TextDirection") return g_variant_new_string("ltr");
      if (n == "Status") return g_variant_new_string("normal");
      if (n == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    } else {
      if (n == "Category") return g_variant_new_string("ApplicationStatus");
      if (n == "Id") return g_variant_new_string(self->cfg_.id.c_str());
      if (n == "Title") return g_variant_new_string(self->app_.config().product_name.c_str());
      if (n == "Status") return g_variant_new_string(self->status());
      if (n == "WindowId") return g_variant_new_int32(0);
      if (n == "IconThemePath" || n == "IconName" || n == "OverlayIconName" ||
          n == "AttentionIconName" || n == "AttentionMovieName")
        return g_variant_new_string("");
      if (n == "IconPixmap") return self->pixmaps();
      if (n == "OverlayIconPixmap" || n == "AttentionIconPixmap") return empty_pixmaps();
      // The text goes into the title field of the tooltip; the icon and description fields stay
      // empty.
      if (n == "ToolTip")
        return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), self->cfg_.tooltip.c_str(), "");
      // Tells the panel that a primary click should call Activate and not open the menu.
      if (n == "ItemIsMenu") return g_variant_new_boolean(FALSE);
      if (n == "Menu") return g_variant_new_object_path(kMenuPath);
    }
    // A null result must come with an error, which GDBus sends to the caller as the reply.
    g_set_error(err, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", prop);
    return nullptr;
  }

  static bool wanted(GVariant* names, const char* name) {
    // An empty list asks for everything, as does the null that set_menu and GetProperty pass.
    if (!names || g_variant_n_children(names) == 0) return true;
    for (gsize i = 0; i < g_variant_n_children(names); ++i) {
      const gchar* s = nullptr;
      g_variant_get_child(names, i, "&s", &s);
      if (g_strcmp0(s, name) == 0) return true;
    }
    return false;
  }

  // Properties of menu item `id` (0 is the root), limited to `names` when it lists any.
  GVariant* item_props(std::size_t id, GVariant* names) const {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    // The builder takes over the floating value when it is added. A property nobody asked for has
    // no taker, so it is sunk and freed here.
    auto add = [&](const char* key, GVariant* v) {
      if (wanted(names, key))
        g_variant_builder_add(&b, "{sv}", key, v);
      else
        g_variant_unref(g_variant_ref_sink(v));
    };
    if (id == 0) {
      add("children-display", g_variant_new_string("submenu"));
    } else {
      // The id must have passed known() or come from a loop over the menu: nothing here checks the
      // range.
      const TrayMenuItem& item = cfg_.menu[id - 1];
      if (item.separator) {
        add("type", g_variant_new_string("separator"));
      } else {
        add("label", g_variant_new_string(menu_label(item.text).c_str()));
        add("enabled", g_variant_new_boolean(item.enabled));
      }
      add("visible", g_variant_new_boolean(TRUE));
    }
    return g_variant_builder_end(&b);
  }

  GVariant* layout(std::size_t id, int depth, GVariant* names) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    // A negative depth means no limit and 0 means no children. The menu is flat, so the recursion
    // ends after one level: with three entries, (0, -1) gives the root and three children, (0, 0)
    // the root alone, and (2, -1) the second entry without children.
    if (id == 0 && depth != 0)
      for (std::size_t i = 1; i <= cfg_.menu.size(); ++i)
        g_variant_builder_add(&children, "v", layout(i, depth - 1, names));
    return g_variant_new("(i@a{sv}av)", static_cast<gint32>(id), item_props(id, names), &children);
  }

  bool known(gint32 id) const {
    // The root counts as known, so a menu of three entries accepts 0 to 3. The sign is tested
    // before the cast, which would turn -1 into a huge number.
    return id >= 0 && static_cast<std::size_t>(id) <= cfg_.menu.size();
  }

  // A click on item `id`, once the panel has its answer.
  void clicked(gint32 id) {
    // Checked again although the callers did so, because an earlier click in the same group may
    // have run a handler that replaced the menu with a shorter one.
    if (id <= 0 || !known(id)) return;
    // A copy, because the handler may call set_menu and destroy the entry while its id is still in
    // use.
    const TrayMenuItem item = cfg_.menu[static_cast<std::size_t>(id) - 1];
    if (item.separator || !item.enabled || !cfg_.on_menu_event) return;
    cfg_.on_menu_event(app_, item.id);
  }

  void icon_event(MouseButton button, int x, int y) {
    if (!cfg_.on_icon_event) return;
    TrayIconEvent ev;
    ev.kind = TrayIconEvent::Kind::Click;
    ev.button = button;
    ev.state = ButtonState::Up;
    ev.x = x;
    ev.y = y;
    cfg_.on_icon_event(*this, ev);
  }

  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant* params, GDBusMethodInvocation* inv,
                        gpointer p) {
    // Each branch must answer the invocation exactly once, which also gives it up. Application
    // handlers run after the answer, so a slow one does not keep the panel waiting.
    auto* self = static_cast<SniTray*>(p);
    std::string_view m(method);
    if (m == "Activate" || m == "SecondaryActivate" || m == "ContextMenu") {
      gint32 x = 0, y = 0;
      g_variant_get(params, "(ii)", &x, &y);
      g_dbus_method_invocation_return_value(inv, nullptr);
      MouseButton b = m == "Activate"            ? MouseButton::Left
                      : m == "SecondaryActivate" ? MouseButton::Middle
                                                 : MouseButton::Right;
      self->icon_event(b, x, y);
    } else if (m == "Scroll") {
      // Acknowledged and dropped; no event is made from scrolling.
      g_dbus_method_invocation_return_value(inv, nullptr);
    } else if (m == "GetLayout") {
      gint32 parent = 0, depth = -1;
      GVariant* names = nullptr;
      // The "@as" format hands out a new reference to the names, so both the error path and the
      // normal path release it.
      g_variant_get(params, "(ii@as)", &parent, &depth, &names);
      if (!self->known(parent)) {
        g_variant_unref(names);
        return g_dbus_method_invocation_return_dbus_error(
            inv, "com.canonical.dbusmenu.Error.UnknownId", "no such item");
      }
      GVariant* l = self->layout(static_cast<std::size_t>(parent), depth, names);
      g_variant_unref(names);
      g_dbus_method_invocation_return_value(inv,
                                            g_variant_new("(u@(ia{sv}av))", self->revision_, l));
    } else if (m == "GetGroupProperties") {
      GVariant* ids = nullptr;
      GVariant* names = nullptr;
      g_variant_get(params, "(@ai@as)", &ids, &names);
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE("a(ia{sv})"));
      auto add = [&](gint32 id) {
        // Unknown ids are left out of the answer without an error.
        if (self->known(id))
          g_variant_builder_add(&b, "(i@a{sv})", id,
                                self->item_props(static_cast<std::size_t>(id), names));
      };
      // No ids means the whole menu, and the loop starts at 0 to include the root.
      if (g_variant_n_children(ids) == 0) {
        for (std::size_t i = 0; i <= self->cfg_.menu.size(); ++i)
          add(static_cast<gint32>(i));
      } else {
        for (gsize i = 0; i < g_variant_n_children(ids); ++i) {
          gint32 id = 0;
          g_variant_get_child(ids, i, "i", &id);
          add(id);
        }
      }
      g_variant_unref(ids);
      g_variant_unref(names);
      g_dbus_method_invocation_return_value(inv, g_variant_new("(a(ia{sv}))", &b));
    } else if (m == "GetProperty") {
      gint32 id = 0;
      const gchar* name = nullptr;
      g_variant_get(params, "(i&s)", &id, &name);
      GVariant* value = nullptr;
      if (self->known(id)) {
        GVariant* props = self->item_props(static_cast<std::size_t>(id), nullptr);
        // The lookup returns a reference of its own, so the value survives the release of the
        // dictionary. An unknown id leaves it null and gets the same error as an unknown name.
        value = g_variant_lookup_value(props, name, nullptr);
        g_variant_unref(g_variant_ref_sink(props));
      }
      if (!value)
        return g_dbus_method_invocation_return_dbus_error(
            inv, "com.canonical.dbusmenu.Error.UnknownProperty", "no such property");
      g_dbus_method_invocation_return_value(inv, g_variant_new("(v)", value));
      // Packing it into the reply took a separate reference, so the one from the lookup is still
      // ours to drop.
      g_variant_unref(value);
    } else if (m == "Event") {
      gint32 id = 0;
      const gchar* event = nullptr;
      GVariant* data = nullptr;
      guint32 ts = 0;
      g_variant_get(params, "(i&svu)", &id, &event, &data, &ts);
      g_variant_unref(data);
      // Other events are acknowledged without effect. The text is borrowed from the parameters, so
      // it is compared before the answer is sent.
      bool click = g_strcmp0(event, "clicked") == 0;
      if (!self->known(id))
        return g_dbus_method_invocation_return_dbus_error(
            inv, "com.canonical.dbusmenu.Error.UnknownId", "no such item");
      g_dbus_method_invocation_return_value(inv, nullptr);
      if (click) self->clicked(id);
    } else if (m == "EventGroup") {
      GVariantIter* iter = nullptr;
      g_variant_get(params, "(a(isvu))", &iter);
      GVariantBuilder errors;
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      // Clicks are gathered and run after the reply. In a menu of three entries, clicks on 2 and 9
      // return 9 as an error and then run entry 2.
      std::vector<gint32> clicks;
      gint32 id = 0;
      const gchar* event = nullptr;
      GVariant* data = nullptr;
      guint32 ts = 0;
      while (g_variant_iter_next(iter, "(i&svu)", &id, &event, &data, &ts)) {
        if (!self->known(id))
          g_variant_builder_add(&errors, "i", id);
        else if (g_strcmp0(event, "clicked") == 0)
          clicks.push_back(id);
        // The iterator gives a new reference to the data on each round, unlike the borrowed event
        // name.
        g_variant_unref(data);
      }
      g_variant_iter_free(iter);
      g_dbus_method_invocation_return_value(inv, g_variant_new("(ai)", &errors));
      for (gint32 c : clicks)
        self->clicked(c);
    } else if (m == "AboutToShow") {
      // No update is needed before showing, since set_menu announces its changes by signal when
      // they happen.
      g_dbus_method_invocation_return_value(inv, g_variant_new("(b)", FALSE));
    } else if (m == "AboutToShowGroup") {
      g_dbus_method_invocation_return_value(
          inv, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                             g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
    } else {
      g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.UnknownMethod",
                                                 "unknown method");
    }
  }

  GtkApp& app_;
  TrayConfig cfg_;
  GDBusConnection* conn_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  // Created with the object, so the destructor can cancel and release it even when start() stopped
  // early for lack of a bus.
  GCancellable* cancel_ = g_cancellable_new();
  // 0 means not registered or not watching; the destructor tests for it, as start() may have
  // returned before setting them.
  guint item_reg_ = 0, menu_reg_ = 0, watch_ = 0;
  std::string bus_name_;
  bool owns_name_ = false;
  bool visible_ = true;
  guint32 revision_ = 1;
};

} // namespace

// Gives back an icon even when there is no session bus or a registration fails, so callers get an
// object whose setters still work on its own state.
std::unique_ptr<TrayIcon> make_tray_icon(GtkApp& app, TrayConfig cfg) {
  auto tray = std::make_unique<SniTray>(app, std::move(cfg));
  tray->start();
  return tray;
}

} // namespace framework::gtkimpl
