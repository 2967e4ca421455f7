#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace framework {

// Key order is kept everywhere: several answers have a fixed key order.
using Json = nlohmann::ordered_json;

// Serialises without ever throwing on bad UTF-8 (it is replaced).
inline std::string to_text(const Json& j) {
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace framework
