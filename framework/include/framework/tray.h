#pragma once
// Tray icons with a menu, shown by the desktop's panel (StatusNotifierItem over D-Bus).
#include "framework/config.h"
#include "framework/result.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace framework {

class AppHandle;

struct TrayMenuItem {
  std::string id;   // empty for a separator
  std::string text;
  bool enabled = true;
  bool separator = false;
  static TrayMenuItem item(std::string id, std::string text) { return {std::move(id), std::move(text), true, false}; }
  static TrayMenuItem sep() { return {"", "", true, true}; }
};

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };

// On Linux the panel speaks StatusNotifierItem: it reports a primary click (Click, Left,
// Up, at the panel's x/y), a middle and a right click, and nothing else. Presses, double
// clicks and pointer movement stay inside the panel, so those kinds never arrive there.
struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  Kind kind = Kind::Click;
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Up;
  int x = 0, y = 0;
};

class TrayIcon;

struct TrayConfig {
  std::string id;
  std::string tooltip;
  std::optional<Icon> icon;
  std::vector<TrayMenuItem> menu;
  // Both run on the main thread.
  std::function<void(AppHandle&, const std::string& item_id)> on_menu_event;
  std::function<void(TrayIcon&, const TrayIconEvent&)> on_icon_event;
};

// Owned by the application until the process ends. Main thread only.
class TrayIcon {
public:
  virtual ~TrayIcon() = default;
  virtual const std::string& id() const = 0;
  virtual AppHandle& app() = 0;
  virtual Result<void> set_tooltip(const std::string& text) = 0;
  virtual std::string tooltip() const = 0;
  virtual Result<void> set_menu(std::vector<TrayMenuItem> items) = 0;
  virtual Result<void> set_visible(bool visible) = 0;
};

} // namespace framework
