#pragma once
// Building and running an application: plugins, handlers, windows, the event loop.
#include "framework/config.h"
#include "framework/ipc.h"
#include "framework/result.h"
#include "framework/runtime.h"
#include "framework/tray.h"
#include "framework/window.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

class AppHandle;

// A plugin: initialised with its settings, answers "plugin:NAME|CMD" commands.
class Plugin {
public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  // Runs on the main thread after the windowing toolkit is up, in registration order.
  virtual Result<void> init(AppHandle& app, const Json& settings) { return {}; }
  // Runs once the event loop is ready, before the windows of the configuration exist.
  virtual void on_ready(AppHandle& app) {}
  // Returns false for a command the plugin does not have; true when it took the call.
  virtual bool handle(const std::string& command, const Invocation& inv) { return false; }
  // Script run in every page loaded from the assets, at document start.
  virtual std::string page_script() const { return {}; }
  // Runs when the event loop has ended.
  virtual void cleanup() {}
};

// Program commands: returns false for a name it does not know (the framework then
// rejects the call with "Command NAME not found").
using CommandHandler = std::function<bool(const Invocation&)>;
using WindowEventHandler = std::function<void(Window&, WindowEvent&)>;
using SetupFn = std::function<Result<void>(AppHandle&)>;

class AppHandle {
public:
  virtual ~AppHandle() = default;
  virtual const AppConfig& config() const = 0;
  virtual Runtime& runtime() = 0;
  virtual const std::vector<std::string>& args() const = 0; // the process's argv

  // Thread-safe: runs fn on the main thread (at once when called there).
  virtual void run_on_main(std::function<void()> fn) = 0;
  virtual bool on_main_thread() const = 0;
  // Thread-safe: asks the event loop to end; the process exits with code.
  virtual void exit(int code) = 0;

  // Main thread only.
  virtual Window* window(std::string_view label) = 0;
  virtual std::vector<Window*> windows() = 0;
  virtual Result<Window*> create_window(const WindowConfig& config) = 0;
  virtual Plugin* plugin(std::string_view name) = 0;
  // Tray icons, kept by the application under their id until the process ends.
  virtual Result<TrayIcon*> create_tray(TrayConfig config) = 0;
  virtual TrayIcon* tray_by_id(std::string_view id) = 0;

  // Thread-safe: a global event to every listener of every page, or of one window.
  virtual void emit(const std::string& event, const Json& payload) = 0;
  virtual void emit_to(const std::string& window_label, const std::string& event,
                       const Json& payload) = 0;
};

class App {
public:
  virtual ~App() = default;
  // Runs the event loop on the calling (main) thread; returns the exit code.
  virtual int run() = 0;
  virtual AppHandle& handle() = 0;
};

class Builder {
public:
  Builder& plugin(std::unique_ptr<Plugin> p);
  Builder& on_window_event(WindowEventHandler h);
  Builder& invoke_handler(CommandHandler h);
  Builder& setup(SetupFn fn);

  // Starts the windowing toolkit, the core services and the plugins. A later launch that
  // hands over to a running instance ends inside this call.
  Result<std::unique_ptr<App>> build(AppConfig config, std::vector<std::string> argv);

  struct Parts {
    std::vector<std::unique_ptr<Plugin>> plugins;
    WindowEventHandler window_event;
    CommandHandler invoke;
    SetupFn setup;
  };

private:
  Parts parts_;
};

// The fixed message of a fatal start-up failure, then abort().
[[noreturn]] void fatal(std::string_view message, std::string_view detail);

} // namespace framework
