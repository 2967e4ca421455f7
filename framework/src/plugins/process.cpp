// Process control for the page: exit, and restart into the installed program.
#include "framework/plugins.h"

#include "../core/relaunch.h"

#include <cstdlib>
#include <unistd.h>

namespace framework {

namespace {

// Path of the running executable, or an empty string when it cannot be read. The restart command
// relies on that empty value to notice the failure.
std::string exe_link() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  // readlink adds no terminating zero and cuts long targets silently. A result that fills all 4096
  // bytes may be cut, so it counts as a failure; 4095 bytes is the longest path accepted.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return {};
  return std::string(buf, static_cast<std::size_t>(n));
}

class ProcessPlugin final : public Plugin {
public:
  std::string name() const override { return "process"; }
  Result<void> init(AppHandle& app, const Json&) override {
    app_ = &app;
    return {};
  }

  bool handle(const std::string& cmd, const Invocation& inv) override {
    if (cmd == "exit") {
      const Json& a = inv.args();
      // A missing or non-integer code means 0: {"code": 3} exits with 3, {"code": "3"} and
      // {"code": 3.5} with 0.
      int code = (a.is_object() && a.contains("code") && a["code"].is_number_integer())
                     ? a["code"].get<int>()
                     : 0;
      // The answer goes out before the exit is requested, while the page can still receive it.
      inv.resolve(nullptr);
      app_->exit(code);
      return true;
    }
    if (cmd == "restart") {
      // The same arguments, from the file an update may just have replaced.
      std::vector<std::string> argv = app_->args();
      // Set by the AppImage runtime to the image file itself, whereas /proc/self/exe points into
      // its temporary mount. relaunch_path gets both.
      const char* appimage = std::getenv("APPIMAGE");
      std::string path = core::relaunch_path(exe_link(), appimage ? appimage : "");
      if (argv.empty() || path.empty()) return inv.reject("no program path"), true;
      argv[0] = path;
      // The successor is arranged before this process gives up. If that fails, the call is
      // rejected and the application keeps running.
      auto r = core::spawn_after_exit(argv);
      if (!r) return inv.reject(r.error()), true;
      inv.resolve(nullptr);
      app_->exit(0);
      return true;
    }
    return false;
  }

private:
  AppHandle* app_ = nullptr;
};

} // namespace

std::unique_ptr<Plugin> process_plugin() {
  return std::make_unique<ProcessPlugin>();
}

} // namespace framework
