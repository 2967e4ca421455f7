#include "host/app.h"

#include "framework/plugins.h"

namespace host {

std::atomic<bool> close_to_tray{true};

framework::Window* find_main_webview_window(framework::AppHandle& app) { return app.window("main"); }

void request_exit(framework::AppHandle& app) { app.exit(0); }

void handle_window_event(framework::Window& window, framework::WindowEvent& event) {
  if (window.label() != "main") return;
  switch (event.kind) {
  case framework::WindowEventKind::Destroyed:
    request_exit(window.app());
    break;
  case framework::WindowEventKind::CloseRequested:
    if (!close_to_tray.load(std::memory_order_relaxed)) break; // the window closes; its destruction exits
    event.prevent_close();
    window.hide();
    break;
  default:
    break;
  }
}

void show_main_window(framework::AppHandle& app) {
  // Called from the main thread (tray) and the bus thread (hand-over): windows are only
  // touched on the main thread.
  app.run_on_main([&app] {
    auto* w = find_main_webview_window(app);
    if (!w) return;
    w->unminimize();
    w->show();
    w->set_focus();
  });
}

void on_second_instance(framework::AppHandle& app, std::vector<std::string>, std::string) {
  // The deep-link hand-over of argv[1] has already run inside the single-instance plugin.
  show_main_window(app);
}

} // namespace host
