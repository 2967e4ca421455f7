#pragma once
// A window as the program and the plugins see it. Every method runs on the main thread.
#include "framework/json.h"
#include "framework/result.h"

#include <optional>
#include <string>
#include <vector>

namespace framework {

class AppHandle;

enum class WindowEventKind {
  Resized,
  Moved,
  CloseRequested,
  Destroyed,
  Focused,
  ScaleFactorChanged,
  DragDrop,
  ThemeChanged,
};

struct WindowEvent {
  WindowEventKind kind;
  bool focused = false;        // Focused
  int width = 0, height = 0;   // Resized
  int x = 0, y = 0;            // Moved
  double scale = 1.0;          // ScaleFactorChanged
  bool close_prevented = false; // CloseRequested: set by prevent_close()

  void prevent_close() { close_prevented = true; }
};

enum class Attention { Informational, Critical };

// A monitor of the desktop, in physical pixels.
struct MonitorInfo {
  std::optional<std::string> name;
  int x = 0, y = 0, width = 0, height = 0;
  double scale = 1.0;
  bool contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

struct Point {
  int x = 0, y = 0;
};

class Window {
public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual AppHandle& app() = 0;

  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void set_focus() = 0;
  virtual void minimize() = 0;
  virtual void unminimize() = 0;
  virtual void maximize() = 0;
  virtual void unmaximize() = 0;
  virtual void toggle_maximize() = 0;
  virtual void center() = 0;
  virtual void close() = 0;   // as if the user closed it: CloseRequested first
  virtual void destroy() = 0; // no CloseRequested

  virtual bool is_visible() const = 0;
  virtual bool is_focused() const = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_minimized() const = 0;
  virtual bool is_decorated() const = 0;
  virtual bool is_resizable() const = 0;
  virtual bool is_always_on_top() const = 0;
  virtual std::string title() const = 0;
  virtual double scale_factor() const = 0;
  // {"width","height"} in physical pixels; {"x","y"} likewise.
  virtual Json inner_size() const = 0;
  virtual Json outer_size() const = 0;
  virtual Json outer_position() const = 0;

  virtual void set_title(const std::string& title) = 0;
  virtual void set_size(int width, int height) = 0;     // logical pixels
  virtual void set_min_size(int width, int height) = 0; // logical pixels; 0,0 clears
  virtual void set_position(int x, int y) = 0;          // logical pixels
  virtual void set_resizable(bool on) = 0;
  virtual void set_focusable(bool on) = 0;
  virtual void set_always_on_top(bool on) = 0;
  virtual Result<void> set_ignore_cursor_events(bool on) = 0;
  virtual Result<void> start_dragging() = 0;
  virtual Result<void> set_content_protected(bool on) = 0;
  virtual Result<void> request_user_attention(std::optional<Attention> kind) = 0;

  // The desktop around the window. A window without a display knows no monitor.
  virtual std::vector<MonitorInfo> monitors() const { return {}; }
  virtual std::optional<MonitorInfo> current_monitor() const { return std::nullopt; }
  virtual std::optional<MonitorInfo> primary_monitor() const { return std::nullopt; }
  // The mouse pointer on the desktop, physical pixels.
  virtual Result<Point> cursor_position() const { return error("no pointer"); }
  virtual bool is_focusable() const { return true; }
};

} // namespace framework
