// Plugins whose desktop side is still small: they initialise and answer what they have.
#include "framework/plugins.h"
#include "framework/process.h"

#include <unistd.h>

namespace framework {

namespace {

class NamedPlugin : public Plugin {
public:
  explicit NamedPlugin(std::string name) : name_(std::move(name)) {}
  std::string name() const override { return name_; }
  Result<void> init(AppHandle& app, const Json& settings) override {
    app_ = &app;
    settings_ = settings;
    return {};
  }

protected:
  std::string name_;
  AppHandle* app_ = nullptr;
  Json settings_;
};

class ProcessPlugin final : public NamedPlugin {
public:
  ProcessPlugin() : NamedPlugin("process") {}
  bool handle(const std::string& cmd, const Invocation& inv) override {
    if (cmd == "exit") {
      const Json& a = inv.args();
      int code = (a.is_object() && a.contains("code") && a["code"].is_number_integer()) ? a["code"].get<int>() : 0;
      inv.resolve(nullptr);
      app_->exit(code);
      return true;
    }
    if (cmd == "restart") {
      // A new copy of the program, started from the same file with the same arguments.
      std::vector<std::string> argv = app_->args();
      if (argv.empty()) return inv.reject("no program path"), true;
      argv[0] = "/proc/self/exe";
      char buf[4096];
      ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
      if (n > 0) argv[0] = std::string(buf, static_cast<std::size_t>(n));
      auto r = spawn_detached(argv);
      if (!r) return inv.reject(r.error()), true;
      inv.resolve(nullptr);
      app_->exit(0);
      return true;
    }
    return false;
  }
};

} // namespace

std::unique_ptr<Plugin> updater_plugin() { return std::make_unique<NamedPlugin>("updater"); }
std::unique_ptr<Plugin> process_plugin() { return std::make_unique<ProcessPlugin>(); }


} // namespace framework
