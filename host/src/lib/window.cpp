#include "host/app.h"

namespace host {

void handle_window_event(framework::Window& window, framework::WindowEvent& event) {
  if (event.kind == framework::WindowEventKind::Destroyed && window.label() == "main") window.app().exit(0);
}

void on_second_instance(framework::AppHandle& app, std::vector<std::string>, std::string) {
  app.run_on_main([&app] {
    if (auto* w = app.window("main")) {
      w->unminimize();
      w->show();
      w->set_focus();
    }
  });
}

framework::Result<void> setup_app(framework::AppHandle& app) {
  for (const auto& a : app.args())
    if (a == "--autostart")
      if (auto* w = app.window("main")) w->hide();
  return {};
}

} // namespace host
