#pragma once
// The fixed record an application is built from.
#include "framework/acl.h"
#include "framework/json.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace framework {

class AssetTable;

enum class BackgroundThrottling { Disabled, Suspend, Throttle };

struct Color {
  std::uint8_t r = 0, g = 0, b = 0;
};

struct WindowConfig {
  std::string label;
  std::string url = "index.html"; // relative to the asset origin, or absolute
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool decorations = true;
  bool drag_drop_enabled = true;
  BackgroundThrottling background_throttling = BackgroundThrottling::Throttle;
  bool visible = true;
  bool focus = true;     // focused when shown
  bool focusable = true; // may take the keyboard focus at all
  bool resizable = true;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool center = false;
  int x = -1, y = -1; // -1: the window manager places it
  // Painted by the window and the web view until the page paints: the page's own
  // background, so the first frame does not flash the toolkit's colour. Ignored when
  // transparent.
  std::optional<Color> background;
};

struct Icon {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba; // width * height * 4 bytes
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string scheme = "app"; // pages are served at SCHEME://localhost
  std::vector<WindowConfig> windows;
  std::map<std::string, Json> plugins; // settings by plugin name
  PermissionTable permissions;
  const AssetTable* assets = nullptr;
  Icon icon;
  // The page a window shows when its web process keeps dying (plain text).
  struct CrashPage {
    std::string title = "This page keeps failing";
    std::string message = "The window's content stopped several times in a row.";
    std::string action = "Try again";
  } crash_page;

  std::string origin() const { return scheme + "://localhost"; }
};

} // namespace framework
