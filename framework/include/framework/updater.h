#pragma once
// The updater plugin with its installation settings spelled out (tests install into
// folders of their own; programs use updater_plugin() from plugins.h).
#include "framework/app.h"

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
  // Where a .deb waits for its installer; empty: $TMPDIR, else /tmp.
  std::string temp_dir;
};

std::unique_ptr<Plugin> updater_plugin(UpdaterOptions options);

} // namespace framework
