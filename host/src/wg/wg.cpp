/*
 * Answers the tunnel commands with fixed results and ignores their arguments: a default status,
 * the state "unknown", and the same error for install and uninstall.
 */
#include "host/wg.h"

namespace host {

// The JSON library finds this by argument type, which lets wg_status return a WgStatus directly.
// An absent path is written as null, so the key is present either way.
void to_json(nlohmann::ordered_json &j, const WgStatus &status) {
  j = nlohmann::ordered_json::object();
  j["supported"] = status.supported;
  j["installed"] = status.installed;
  j["path"] = status.path ? nlohmann::ordered_json(*status.path) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json wg_status() { return WgStatus{}; }

framework::Result<nlohmann::ordered_json> wg_tunnel_state(const std::string &) {
  return nlohmann::ordered_json("unknown");
}

framework::Result<nlohmann::ordered_json> wg_install_tunnel(const std::string &,
                                                            const std::string &) {
  return framework::error(std::string(wg_windows_only_error));
}

framework::Result<nlohmann::ordered_json> wg_uninstall_tunnel(const std::string &) {
  return framework::error(std::string(wg_windows_only_error));
}

} // namespace host
