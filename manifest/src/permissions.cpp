/*
 * Turns two static grant tables into the framework's permission table. add_all joins each plugin
 * and command into one key and allows it for a window, first for "main" and then for "overlay";
 * permission_table then adds the URL patterns and returns the result by value. A command missing
 * from a window's table is refused there, so exposing a new one to a page means adding it here and
 * updating the counts in the tests.
 */
#include "manifest/manifest.h"

#include <initializer_list>
#include <string>

namespace manifest {

namespace {

// One row: a plugin and its granted commands. The initializer_list only refers to its array and
// does not own it. For the namespace-scope tables that array lives as long as the program; a row
// built as a temporary would not give its list that lifetime.
struct PluginGrants {
  const char* plugin;
  std::initializer_list<const char*> commands;
};

// What the main window's page may call of the framework, by plugin.
const PluginGrants kMain[] = {
    {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
             "supports_multiple_windows", "version", "framework_version"}},
    {"autostart", {"disable", "enable", "is_enabled"}},
    {"deep-link", {"get_current"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"global-shortcut", {"is_registered", "register", "unregister"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
              "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
              "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
              "set_text", "text"}},
    {"notification", {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
                      "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
                      "register_action_types", "register_listener", "remove_active", "remove_listener",
                      "request_permission", "show"}},
    {"opener", {"open_url", "reveal_item_in_dir"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"process", {"restart"}},
    {"resources", {"close"}},
    {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
              "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
              "set_visible"}},
    {"updater", {"check", "download", "download_and_install", "install"}},
    {"webview", {"create_webview_window", "get_all_webviews", "internal_toggle_devtools", "webview_position",
                 "webview_size"}},
    {"window", {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
                "inner_position", "inner_size", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
                "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
                "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
                "primary_monitor", "scale_factor", "scene_identifier", "theme", "title",
                "internal_toggle_maximize", "center", "close", "hide", "maximize", "minimize", "set_always_on_top",
                "set_focus", "set_focusable", "set_ignore_cursor_events", "set_min_size", "set_position",
                "set_resizable", "set_size", "show", "start_dragging", "toggle_maximize", "unmaximize",
                "unminimize"}},
};

// The overlay page only exchanges events with the main window.
const PluginGrants kOverlay[] = {{"event", {"emit", "listen", "unlisten"}}};


// Builds keys such as "plugin:window|minimize", the exact text that a check is made with. The
// table is taken by array reference so that N is deduced and a new row needs no count changed.
template <std::size_t N> void add_all(framework::PermissionTable& t, const PluginGrants (&table)[N], const char* window) {
  for (const auto& g : table)
    for (const char* cmd : g.commands) t.allow(std::string("plugin:") + g.plugin + "|" + cmd, window);
}

} // namespace

framework::PermissionTable permission_table() {
  framework::PermissionTable t;
  // The window names must match the labels of the windows that load the pages.
  add_all(t, kMain, "main");
  // The three overlay keys are already present from "main", so this adds a window to them and
  // leaves the number of keys at 142.
  add_all(t, kOverlay, "overlay");
  // These patterns govern which URLs check_url accepts, separately from the command grants. The
  // web patterns include both slashes, so "https:/x" does not match.
  t.set_url_scope({"mailto:*", "tel:*", "http://*", "https://*"});
  return t;
}

} // namespace manifest
