#pragma once
// The updater plugin with its installation settings spelled out (tests install into
// folders of their own; programs use updater_plugin() from plugins.h).
#include "framework/app.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace framework {

struct UpdaterOptions {
  // The AppImage this copy runs from; unset: $APPIMAGE as found at init; empty: none, the
  // program was installed from a .deb.
  std::optional<std::string> appimage;
  // The command that installs a .deb, the package's path appended; empty: dpkg -i when
  // running as root, pkexec dpkg -i otherwise.
  std::vector<std::string> deb_command;
  // Where the package is downloaded to and a .deb waits for its installer; empty: the
  // application's data folder, $XDG_DATA_HOME/<identifier>/updates.
  std::string download_dir;

  // Bounds on every exchange with an update server: the whole exchange must end within
  // its deadline, and no more than its stall time may pass without data arriving.
  struct Limits {
    std::chrono::milliseconds deadline;
    std::chrono::milliseconds stall;
  };
  Limits manifest_limits{std::chrono::seconds(30), std::chrono::seconds(10)};
  Limits download_limits{std::chrono::minutes(30), std::chrono::seconds(30)};
  // The largest package accepted, whatever the server announces.
  std::uint64_t package_cap = 1ull << 30;
};

std::unique_ptr<Plugin> updater_plugin(UpdaterOptions options);

} // namespace framework
