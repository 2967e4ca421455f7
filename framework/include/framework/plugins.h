#pragma once
// The framework's plugins. Each is registered under its name, which is also its key in the
// plugin settings and in "plugin:NAME|CMD" command names.
#include "framework/app.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace framework {

// Called in the running instance with a later launch's argv and working directory.
using SecondInstanceFn = std::function<void(AppHandle&, std::vector<std::string> argv, std::string cwd)>;

std::unique_ptr<Plugin> single_instance_plugin(SecondInstanceFn on_second_instance);
std::unique_ptr<Plugin> global_shortcut_plugin();
std::unique_ptr<Plugin> updater_plugin();
std::unique_ptr<Plugin> process_plugin();
std::unique_ptr<Plugin> autostart_plugin(std::vector<std::string> launch_args);
std::unique_ptr<Plugin> notification_plugin();
std::unique_ptr<Plugin> deep_link_plugin();
std::unique_ptr<Plugin> opener_plugin();

// The D-Bus name a running instance owns, formed from the application identifier.
std::string single_instance_bus_name(const std::string& identifier);

} // namespace framework
