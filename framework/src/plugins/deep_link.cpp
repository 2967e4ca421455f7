// Deep links: the schemes of the plugin's settings, the current link, and the page's
// notification when a later launch hands one over.
#include "../core/xdg.h"
#include "framework/plugins.h"
#include "framework/process.h"

#include <cctype>
#include <mutex>
#include <optional>

namespace framework {

namespace {

constexpr const char* kNewUrlEvent = "deep-link://new-url";

// "scheme:rest" with a scheme of letters, digits, "+", "-" and "." starting with a letter.
std::optional<std::string> url_scheme(const std::string& s) {
  auto colon = s.find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  if (!std::isalpha(static_cast<unsigned char>(s[0]))) return std::nullopt;
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    scheme += static_cast<char>(std::tolower(c));
  }
  for (unsigned char c : s)
    if (c <= 0x20 || c == 0x7f) return std::nullopt; // a URL holds no blanks or controls
  return scheme;
}

class DeepLinkPlugin final : public Plugin {
public:
  std::string name() const override { return "deep-link"; }

  Result<void> init(AppHandle& app, const Json& settings) override {
    app_ = &app;
    has_settings_ = settings.is_object();
    if (has_settings_ && settings.contains("desktop") && settings["desktop"].contains("schemes") &&
        settings["desktop"]["schemes"].is_array())
      for (const auto& s : settings["desktop"]["schemes"])
        if (s.is_string()) schemes_.push_back(s.get<std::string>());
    // A process the desktop started for a link holds it as its current link.
    if (auto link = link_of(app.args())) {
      std::lock_guard lock(m_);
      current_ = Json::array({*link});
    }
    return {};
  }

  bool handle(const std::string& cmd, const Invocation& inv) override {
    if (cmd != "get_current") return false;
    std::lock_guard lock(m_);
    inv.resolve(current_);
    return true;
  }

  std::optional<std::string> link_of(const std::vector<std::string>& argv) const {
    if (!has_settings_ || argv.size() < 2) return std::nullopt;
    auto scheme = url_scheme(argv[1]);
    if (!scheme) return std::nullopt;
    for (const auto& s : schemes_)
      if (s == *scheme) return argv[1];
    return std::nullopt;
  }

  void handover(const std::vector<std::string>& argv) {
    auto link = link_of(argv);
    if (!link) return;
    Json list = Json::array({*link});
    {
      std::lock_guard lock(m_);
      current_ = list;
    }
    app_->emit(kNewUrlEvent, list);
  }

  const std::vector<std::string>& schemes() const { return schemes_; }
  bool has_settings() const { return has_settings_; }

private:
  AppHandle* app_ = nullptr;
  bool has_settings_ = false;
  std::vector<std::string> schemes_;
  std::mutex m_;
  Json current_; // null until a link arrives
};

} // namespace

std::unique_ptr<Plugin> deep_link_plugin() { return std::make_unique<DeepLinkPlugin>(); }

void deep_link_handover(AppHandle& app, const std::vector<std::string>& argv) {
  if (auto* p = dynamic_cast<DeepLinkPlugin*>(app.plugin("deep-link"))) p->handover(argv);
}

Result<void> deep_link_register_schemes(AppHandle& app) {
  auto* p = dynamic_cast<DeepLinkPlugin*>(app.plugin("deep-link"));
  if (!p || !p->has_settings() || p->schemes().empty()) return {};
  auto exe = xdg::program_path();
  if (!exe) return error(exe.error());
  xdg::SchemeHandler h{app.config().identifier, app.config().product_name, exe.value(), p->schemes()};
  auto r = xdg::register_scheme_handler(h);
  // Refreshes the desktop's MIME cache where the tool exists; the list file alone is enough.
  (void)spawn_detached({"update-desktop-database", "-q", xdg::data_home() + "/applications"});
  return r;
}

} // namespace framework
