/*
 * Sets up the running application and handles its tray events. setup_app starts the assistant's
 * warm-up in the background, creates the tray, hides the main window after an autostart and
 * registers the link schemes. The menu ids given there are the ones handle_tray_menu_event
 * compares, so both must change together.
 */
#include "host/app.h"

#include "framework/plugins.h"

#include <pthread.h>

#include <cstring>

namespace host {

void warm_up_local_llm();

// Compares whole arguments: "--autostart=1" does not count.
bool has_autostart_flag(const std::vector<std::string>& argv) {
  for (const auto& a : argv)
    if (a == "--autostart") return true;
  return false;
}

void handle_tray_menu_event(framework::AppHandle& app, const std::string& id) {
  if (id == "open") show_main_window(app);
  else if (id == "mute") app.emit("tray://toggle-mute", nullptr);
  else if (id == "quit") request_exit(app);
}

// Only the release of the left button counts, so a press and its release show the window once.
void handle_tray_icon_event(framework::TrayIcon& tray, const framework::TrayIconEvent& e) {
  if (e.kind == framework::TrayIconEvent::Kind::Click && e.button == framework::MouseButton::Left &&
      e.state == framework::ButtonState::Up)
    show_main_window(tray.app());
}

framework::Result<void> setup_app(framework::AppHandle& app) {
  // 1. The local assistant warms up on a detached 2 MiB thread.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 2u * 1024 * 1024);
  // Nothing joins this thread, so it is detached to release its resources when it ends.
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void*) -> void* {
        warm_up_local_llm();
        return nullptr;
      },
      nullptr);
  pthread_attr_destroy(&attr);
  if (rc != 0) framework::fatal("failed to spawn thread", std::strerror(rc));

  // 2, 3. The tray icon and its menu.
  framework::TrayConfig tray;
  tray.id = "tv-tray";
  tray.tooltip = app.config().product_name;
  tray.menu = {framework::TrayMenuItem::item("open", "Открыть Tovrin Vyre"),
               framework::TrayMenuItem::item("mute", "Микрофон: вкл/выкл"), framework::TrayMenuItem::sep(),
               framework::TrayMenuItem::item("quit", "Выход")};
  // A width of 0 means the configuration has no icon, and the tray's default is kept.
  if (app.config().icon.width > 0) tray.icon = app.config().icon;
  tray.on_menu_event = &handle_tray_menu_event;
  tray.on_icon_event = &handle_tray_icon_event;
  auto icon = app.create_tray(std::move(tray));
  // Without a tray the setup fails, though the warm-up thread is already running by then.
  if (!icon) return framework::error(icon.error());

  // 4. Started by the desktop's autostart entry: stay in the tray.
  if (has_autostart_flag(app.args()))
    if (auto* w = find_main_webview_window(app)) w->hide();

  // 5. A failed scheme registration is not worth failing the start for.
  (void)framework::deep_link_register_schemes(app);
  return {};
}

} // namespace host
