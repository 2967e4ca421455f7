#pragma once
// The framework's own facilities as built-in command handlers, free of GTK: they act
// through AppHandle and Window.
#include "router.h"

namespace framework::core {

BuiltinHandler app_builtin(AppHandle& app);
BuiltinHandler event_builtin(AppHandle& app, EventHub& hub);
BuiltinHandler window_builtin(AppHandle& app);
BuiltinHandler webview_builtin(AppHandle& app);

// A monitor as the page's window module reads it: {name, size, position, scaleFactor}.
Json monitor_json(const MonitorInfo& m);
// The monitor that holds the point, physical pixels.
std::optional<MonitorInfo> monitor_at(const std::vector<MonitorInfo>& monitors, int x, int y);

// The options of "plugin:webview|create_webview_window" as a window configuration.
Result<WindowConfig> window_config_from_options(const Json& options);

} // namespace framework::core
