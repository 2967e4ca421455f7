#include "host/app.h"

namespace host {

bool dispatch_command(const framework::Invocation& inv) {
  const std::string& name = inv.command();
  if (name == "greet") {
    auto who = framework::args::string(inv, "name");
    if (!who) return inv.reject(who.error()), true;
    inv.resolve("Hello, " + who.value() + "! You've been greeted from C++!");
    return true;
  }
  return false;
}

} // namespace host
