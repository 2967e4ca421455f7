// Start with the desktop session: an XDG autostart entry that runs this program with the
// launch arguments given at registration.
#include "../core/xdg.h"
#include "framework/plugins.h"

namespace framework {

namespace {

// Turns the enable, disable and is_enabled commands into work on one .desktop file. Each command
// asks entry_path for the location, which depends on the application identifier alone, so all
// three act on the same file. The plugin keeps no enabled flag: the presence of the file is the
// state. init must run before handle, because entry_path reads the configuration through app_.
bool safe_file_name(const std::string& s) {
  if (s.empty() || s[0] == '.') return false;
  // The cast matters where char is signed: bytes of UTF-8 letters would be negative there, fall
  // below 0x20 and be refused.
  for (char c : s)
    if (c == '/' || static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

class AutostartPlugin final : public Plugin {
public:
  explicit AutostartPlugin(std::vector<std::string> args) : args_(std::move(args)) {}
  std::string name() const override { return "autostart"; }

  Result<void> init(AppHandle& app, const Json&) override {
    app_ = &app;
    return {};
  }

  bool handle(const std::string& cmd, const Invocation& inv) override {
    if (cmd == "enable")
      finish(inv, enable());
    else if (cmd == "disable")
      finish(inv, disable());
    else if (cmd == "is_enabled")
      inv.answer(is_enabled());
    else
      return false;
    return true;
  }

private:
  static void finish(const Invocation& inv, const Result<void>& r) {
    if (r)
      inv.resolve(nullptr);
    else
      inv.reject(r.error());
  }

  Result<std::string> entry_path() const {
    const std::string& id = app_->config().identifier;
    if (!safe_file_name(id)) return error("the application identifier cannot name a file: " + id);
    // An identifier of "org.example.app" gives "autostart/org.example.app.desktop" under the
    // config directory.
    return xdg::config_home() + "/autostart/" + id + ".desktop";
  }

  Result<void> enable() const {
    auto path = entry_path();
    if (!path) return error(path.error());
    auto exe = xdg::program_path();
    if (!exe) return error(exe.error());
    // The program path comes first, as in any argv, followed by the registered launch arguments.
    std::vector<std::string> argv{exe.value()};
    argv.insert(argv.end(), args_.begin(), args_.end());
    const auto& c = app_->config();
    // Exec passes through two layers: exec_line joins argv into one command line, then
    // escape_value escapes that line as an entry value.
    std::string text = "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Version=1.0\n"
                       "Name=" +
                       xdg::escape_value(c.product_name) +
                       "\n"
                       "Exec=" +
                       xdg::escape_value(xdg::exec_line(argv)) +
                       "\n"
                       "Terminal=false\n"
                       "X-GNOME-Autostart-enabled=true\n";
    return xdg::write_file_atomic(path.value(), text);
  }

  Result<void> disable() const {
    auto path = entry_path();
    if (!path) return error(path.error());
    return xdg::remove_file(path.value());
  }

  Result<bool> is_enabled() const {
    auto path = entry_path();
    if (!path) return error(path.error());
    // Looks only for the file; its contents are not compared with what enable would write.
    return xdg::regular_file_exists(path.value());
  }

  std::vector<std::string> args_;
  AppHandle* app_ = nullptr;
};

} // namespace

std::unique_ptr<Plugin> autostart_plugin(std::vector<std::string> launch_args) {
  return std::make_unique<AutostartPlugin>(std::move(launch_args));
}

} // namespace framework
