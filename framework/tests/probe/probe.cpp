// A small program on the framework, for tests and benchmarks of the framework itself:
// its own pages, one window, and two commands.
//   echo {value}                 answers value
//   stream {count, onEvent}      sends count messages on the channel, then answers count
//   report {...}                 prints the arguments on stdout (benchmarks)
//   at_once {onEvent}            answers at once, on the main thread, with a channel given
// Options: --bench N, --check, --background RRGGBB (see main).
// With --desktop it also carries the desktop plugins (single instance, deep links with
// the scheme "fwprobe", notifications, global shortcuts, autostart) and a tray icon
// "probe-tray" whose events reach the page as "probe://tray-menu" and "probe://tray-icon":
//   tray_set {tooltip?, menu?: [[id, text], ...]}   changes the tray icon
#include "framework/app.h"
#include "framework/assets.h"
#include "framework/plugins.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

framework::PermissionTable probe_permissions(bool desktop) {
  framework::PermissionTable t;
  for (const char* cmd : {"hide", "show", "is_visible", "minimize"}) t.allow(std::string("plugin:window|") + cmd, "main");
  for (const char* cmd : {"emit", "listen", "unlisten"}) t.allow(std::string("plugin:event|") + cmd, "main");
  if (!desktop) return t;
  const std::pair<const char*, std::vector<const char*>> more[] = {
      {"notification", {"notify", "show", "is_permission_granted", "request_permission", "permission_state",
                        "check_permissions", "cancel"}},
      {"global-shortcut", {"register", "unregister", "is_registered"}},
      {"autostart", {"enable", "disable", "is_enabled"}},
      {"deep-link", {"get_current"}},
  };
  for (const auto& [plugin, cmds] : more)
    for (const char* cmd : cmds) t.allow(std::string("plugin:") + plugin + "|" + cmd, "main");
  return t;
}

framework::TrayMenuItem item(const framework::Json& pair) {
  return framework::TrayMenuItem::item(pair.at(0).get<std::string>(), pair.at(1).get<std::string>());
}

// Tray events as the page sees them.
framework::Json describe(const framework::TrayIconEvent& e) {
  const char* kinds[] = {"click", "double-click", "enter", "move", "leave"};
  const char* buttons[] = {"left", "right", "middle"};
  return {{"kind", kinds[static_cast<int>(e.kind)]},
          {"button", buttons[static_cast<int>(e.button)]},
          {"state", e.state == framework::ButtonState::Up ? "up" : "down"},
          {"x", e.x},
          {"y", e.y}};
}

const auto kStart = std::chrono::steady_clock::now();

std::string to_hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

} // namespace

int main(int argc, char** argv) {
  auto assets = framework::embedded_assets();
  if (!assets) framework::fatal("probe", assets.error());
  bool desktop = false;
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--desktop") desktop = true;
  // The desktop starts the probe for its links with the link as the only argument.
  if (argc > 1 && std::string(argv[1]).rfind("fwprobe:", 0) == 0) desktop = true;
  framework::AppConfig c;
  c.product_name = "Probe";
  c.version = "0.0.1";
  c.identifier = "org.framework.probe";
  c.scheme = "probe";
  c.assets = assets.value();
  c.permissions = probe_permissions(desktop);
  if (desktop) {
    c.plugins["deep-link"] = framework::Json{{"desktop", {{"schemes", {"fwprobe"}}}}};
    // 2 x 2 pixels, RGBA: the tray must hand them on as ARGB.
    c.icon = {2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
  }
  framework::WindowConfig w;
  w.label = "main";
  w.title = "Probe";
  w.width = 800;
  w.height = 600;
  w.background_throttling = framework::BackgroundThrottling::Disabled;
  // --bench N: the page makes N sequential calls and a channel run, reports, and quits.
  // --check: every load of the page checks its IPC (a listener, a channel) and reports.
  // --background RRGGBB: the window's background colour.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--check") w.url = "index.html#check";
    if (i + 1 >= argc) continue;
    if (a == "--bench") w.url = std::string("index.html#bench=") + argv[i + 1];
    if (a == "--background") {
      const unsigned long rgb = std::strtoul(argv[i + 1], nullptr, 16);
      w.background = framework::Color{static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                                      static_cast<std::uint8_t>(rgb)};
    }
  }
  c.windows.push_back(w);

  framework::Builder b;
  framework::AppHandle* handle = nullptr;
  bool first = true;
  b.invoke_handler([&](const framework::Invocation& inv) {
    if (first) {
      first = false;
      // The benchmark reads this line: time from process start to the page's first call.
      double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - kStart).count();
      std::printf("first_ipc_ms %.1f\n", ms);
      std::fflush(stdout);
    }
    if (inv.command() == "echo") {
      inv.resolve(inv.args().is_object() && inv.args().contains("value") ? inv.args()["value"] : framework::Json());
      return true;
    }
    if (inv.command() == "stream") {
      handle->runtime().spawn([inv] {
        auto count = framework::args::u32(inv, "count");
        if (!count) return inv.reject(count.error());
        auto ch = framework::args::channel(inv, "onEvent");
        if (!ch) return inv.reject(ch.error());
        for (std::uint32_t i = 0; i < count.value(); ++i) ch.value().send(framework::Json{{"n", i}});
        inv.resolve(count.value());
      });
      return true;
    }
    if (inv.command() == "at_once") {
      inv.resolve(inv.channel("onEvent").has_value());
      return true;
    }
    if (inv.command() == "report") {
      std::printf("report %s\n", framework::to_text(inv.args()).c_str());
      std::fflush(stdout);
      inv.resolve(nullptr);
      return true;
    }
    if (inv.command() == "tray_set") {
      framework::TrayIcon* tray = handle->tray_by_id("probe-tray");
      if (!tray) return inv.reject("no tray"), true;
      const auto& a = inv.args();
      if (a.contains("tooltip")) (void)tray->set_tooltip(a["tooltip"].get<std::string>());
      if (a.contains("menu")) {
        std::vector<framework::TrayMenuItem> items;
        for (const auto& p : a["menu"]) items.push_back(p.is_null() ? framework::TrayMenuItem::sep() : item(p));
        (void)tray->set_menu(std::move(items));
      }
      inv.resolve(nullptr);
      return true;
    }
    if (inv.command() == "quit") {
      inv.resolve(nullptr);
      handle->exit(0);
      return true;
    }
    return false;
  });
  b.on_window_event([](framework::Window& win, framework::WindowEvent& ev) {
    if (ev.kind == framework::WindowEventKind::Destroyed) win.app().exit(0);
  });
  if (desktop) {
    b.plugin(framework::single_instance_plugin([](framework::AppHandle& app, std::vector<std::string> argv, std::string cwd) {
       app.emit("probe://second", argv);
       // The exact bytes, which text cannot show.
       framework::Json hex = framework::Json::array();
       for (const auto& a : argv) hex.push_back(to_hex(a));
       app.emit("probe://second-bytes", framework::Json{{"argv", hex}, {"cwd", to_hex(cwd)}});
     }))
        .plugin(framework::global_shortcut_plugin())
        .plugin(framework::autostart_plugin({"--autostart"}))
        .plugin(framework::notification_plugin())
        .plugin(framework::deep_link_plugin());
    b.setup([](framework::AppHandle& app) -> framework::Result<void> {
      framework::TrayConfig t;
      t.id = "probe-tray";
      t.tooltip = "Probe";
      t.icon = app.config().icon;
      t.menu = {framework::TrayMenuItem::item("open", "Open"), framework::TrayMenuItem::item("say", "Say_hi"),
                framework::TrayMenuItem::sep(), framework::TrayMenuItem{"gone", "Gone", false, false}};
      t.on_menu_event = [](framework::AppHandle& a, const std::string& id) {
        a.emit("probe://tray-menu", framework::Json{{"id", id}});
      };
      t.on_icon_event = [](framework::TrayIcon& tray, const framework::TrayIconEvent& e) {
        tray.app().emit("probe://tray-icon", describe(e));
      };
      if (auto r = app.create_tray(std::move(t)); !r) return framework::error(r.error());
      auto reg = framework::deep_link_register_schemes(app);
      std::printf("deep-link registration: %s\n", reg ? "ok" : reg.error().c_str());
      std::fflush(stdout);
      return {};
    });
  }
  auto app = b.build(std::move(c), std::vector<std::string>(argv, argv + argc));
  if (!app) framework::fatal("probe", app.error());
  handle = &app.value()->handle();
  return app.value()->run();
}
