// A small program on the framework, for tests and benchmarks of the framework itself:
// its own pages, one window, and two commands.
//   echo {value}                 answers value
//   stream {count, onEvent}      sends count messages on the channel, then answers count
//   report {...}                 prints the arguments on stdout (benchmarks)
#include "framework/app.h"
#include "framework/assets.h"
#include "framework/plugins.h"

#include <chrono>
#include <cstdio>

namespace {

framework::PermissionTable probe_permissions() {
  framework::PermissionTable t;
  for (const char* cmd : {"hide", "show", "is_visible", "minimize"}) t.allow(std::string("plugin:window|") + cmd, "main");
  for (const char* cmd : {"emit", "listen", "unlisten"}) t.allow(std::string("plugin:event|") + cmd, "main");
  return t;
}

const auto kStart = std::chrono::steady_clock::now();

} // namespace

int main(int argc, char** argv) {
  auto assets = framework::embedded_assets();
  if (!assets) framework::fatal("probe", assets.error());
  framework::AppConfig c;
  c.product_name = "Probe";
  c.version = "0.0.1";
  c.identifier = "org.framework.probe";
  c.scheme = "probe";
  c.assets = assets.value();
  c.permissions = probe_permissions();
  framework::WindowConfig w;
  w.label = "main";
  w.title = "Probe";
  w.width = 800;
  w.height = 600;
  w.background_throttling = framework::BackgroundThrottling::Disabled;
  // --bench N: the page makes N sequential calls and a channel run, reports, and quits.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--bench") w.url = std::string("index.html#bench=") + argv[i + 1];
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
    if (inv.command() == "report") {
      std::printf("report %s\n", framework::to_text(inv.args()).c_str());
      std::fflush(stdout);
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
  auto app = b.build(std::move(c), std::vector<std::string>(argv, argv + argc));
  if (!app) framework::fatal("probe", app.error());
  handle = &app.value()->handle();
  return app.value()->run();
}
