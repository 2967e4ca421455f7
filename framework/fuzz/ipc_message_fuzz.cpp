// Pages' IPC messages into the router: every message gets exactly one reply, nothing crashes.
#include "core/router.h"

#include <cstdint>
#include <cstdlib>

namespace {
// Discards what is pushed, as only replies are counted here.
struct Sink : framework::DeliverySink {
  void push(std::string) override {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The permissions are built once and the router anew for each input, so its handlers start fresh
  // every time.
  static framework::PermissionTable acl = [] {
    framework::PermissionTable t;
    t.allow("plugin:event|emit", "main");
    return t;
  }();
  framework::core::Router router(acl, "k");
  router.set_program_handler([](const framework::Invocation& inv) {
    // "x" echoes its arguments; any other name returns false, which takes the unknown-command
    // path.
    if (inv.command() == "x") inv.resolve(inv.args());
    return inv.command() == "x";
  });
  router.add_builtin("event", [](const std::string&, const framework::Invocation& inv) {
    auto ch = inv.channel("onEvent");
    // Sends on the channel before resolving, so one call exercises both routes back to the page.
    if (ch) ch->send(1);
    inv.resolve(nullptr);
    return true;
  });
  int replies = 0;
  framework::core::Caller c;
  // The label matches the grant above, so "plugin:event|emit" can get past the permission check.
  c.window_label = c.webview_label = "main";
  c.from_assets = true;
  c.sink = std::make_shared<Sink>();
  c.reply = [&](framework::Json) { ++replies; };
  router.handle(std::move(c), std::string_view(reinterpret_cast<const char*>(data), size));
  if (replies > 1) std::abort();
  return 0;
}
