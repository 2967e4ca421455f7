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

// With deep_link_handover on, a later launch's first argument is offered to the deep-link
// plugin before on_second_instance runs.
std::unique_ptr<Plugin> single_instance_plugin(SecondInstanceFn on_second_instance, bool deep_link_handover = true);
std::unique_ptr<Plugin> global_shortcut_plugin();
std::unique_ptr<Plugin> updater_plugin();
std::unique_ptr<Plugin> process_plugin();
std::unique_ptr<Plugin> autostart_plugin(std::vector<std::string> launch_args);
std::unique_ptr<Plugin> notification_plugin();
std::unique_ptr<Plugin> deep_link_plugin();
std::unique_ptr<Plugin> opener_plugin();

// The deep-link plugin's side of a hand-over: when argv[1] is a link of one of its schemes,
// it becomes the current link and the page is told. Thread-safe.
void deep_link_handover(AppHandle& app, const std::vector<std::string>& argv);
// Registers the plugin's schemes with the desktop, in order; stops at the first failure.
Result<void> deep_link_register_schemes(AppHandle& app);

// The D-Bus name a running instance owns, formed from the application identifier.
std::string single_instance_bus_name(const std::string& identifier);

} // namespace framework
