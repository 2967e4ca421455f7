// Tray icons kept in memory only, until the panel protocol is in place.
#include "app_gtk.h"

namespace framework::gtkimpl {

namespace {
// Holds one tray icon's configuration and answers from it. make_tray_icon moves the config in, the
// setters overwrite its fields, and the getters read them back.
class MemoryTray final : public TrayIcon {
public:
  MemoryTray(AppHandle& app, TrayConfig cfg) : app_(app), cfg_(std::move(cfg)) {}
  const std::string& id() const override { return cfg_.id; }
  AppHandle& app() override { return app_; }
  Result<void> set_tooltip(const std::string& text) override {
    cfg_.tooltip = text;
    return {};
  }
  std::string tooltip() const override { return cfg_.tooltip; }
  Result<void> set_menu(std::vector<TrayMenuItem> items) override {
    cfg_.menu = std::move(items);
    return {};
  }
  Result<void> set_visible(bool) override { return {}; }

private:
  // Held by reference, so the app must outlive every icon made for it.
  AppHandle& app_;
  TrayConfig cfg_;
};
} // namespace

std::unique_ptr<TrayIcon> make_tray_icon(GtkApp& app, TrayConfig cfg) {
  return std::make_unique<MemoryTray>(app, std::move(cfg));
}

} // namespace framework::gtkimpl
