#pragma once
// The program on the framework: the run step and the handlers it installs.
#include "framework/app.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

// Builds the application and runs it; the process ends inside.
[[noreturn]] void run(int argc, char** argv);
// Standard descriptors closed at start are opened on /dev/null; SIGPIPE is ignored.
void prepare_process();

// Main-window behaviour.
extern std::atomic<bool> close_to_tray;
void handle_window_event(framework::Window& window, framework::WindowEvent& event);
void show_main_window(framework::AppHandle& app);
framework::Window* find_main_webview_window(framework::AppHandle& app);
// A later launch's argv and working directory, in the running instance.
void on_second_instance(framework::AppHandle& app, std::vector<std::string> argv, std::string cwd);

// Setup step and tray.
framework::Result<void> setup_app(framework::AppHandle& app);
bool has_autostart_flag(const std::vector<std::string>& argv);
void handle_tray_menu_event(framework::AppHandle& app, const std::string& id);
void handle_tray_icon_event(framework::TrayIcon& tray, const framework::TrayIconEvent& event);
// Asks the event loop to end with status 0.
void request_exit(framework::AppHandle& app);

// Commands.
extern std::atomic<std::uint64_t> login_generation;
bool dispatch_command(const framework::Invocation& inv);
// The tooltip that "set_tray_unread" gives the tray icon.
std::string unread_tooltip(std::uint32_t count, bool mention);

// Set once the application is built; commands reach windows and the runtime through it.
framework::AppHandle* application();
void set_application(framework::AppHandle* app);

} // namespace host
