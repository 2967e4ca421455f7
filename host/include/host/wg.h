#pragma once
// LAN-tunnel commands. Tunnels are installed only by the Windows program; here every command
// has its fixed answer and touches nothing.
#include "framework/json.h"
#include "framework/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace host {

struct WgStatus {
  bool supported = false; // tunnels can be installed from the program
  bool installed = false; // the tunnel software is present
  std::optional<std::string> path;
};

// {"supported", "installed", "path"}, in that order.
void to_json(nlohmann::ordered_json &j, const WgStatus &status);

inline constexpr std::string_view wg_windows_only_error =
    "LAN-комнаты пока работают только в приложении для Windows";

// "wg_status": {"supported": false, "installed": false, "path": null}.
nlohmann::ordered_json wg_status();
// "wg_tunnel_state": always "unknown".
framework::Result<nlohmann::ordered_json> wg_tunnel_state(const std::string &name);
// "wg_install_tunnel" and "wg_uninstall_tunnel": always wg_windows_only_error.
framework::Result<nlohmann::ordered_json> wg_install_tunnel(const std::string &name,
                                                            const std::string &conf);
framework::Result<nlohmann::ordered_json> wg_uninstall_tunnel(const std::string &name);

} // namespace host
