/*
 * Turns capture windows into JSON for the page: the list function converts each window through
 * to_json, whose assignments fix the key order because ordered_json keeps insertion order.
 */
#include "host/capture.h"

namespace host {
namespace {

// Keeps the key present with null when there is no value.
nlohmann::ordered_json string_or_null(const std::optional<std::string> &s) {
  return s ? nlohmann::ordered_json(*s) : nlohmann::ordered_json(nullptr);
}

} // namespace

void to_json(nlohmann::ordered_json &j, const CaptureWindow &window) {
  j = nlohmann::ordered_json::object();
  j["id"] = window.id;
  j["title"] = window.title;
  j["exe"] = window.exe;
  j["game"] = string_or_null(window.game);
  j["thumb"] = string_or_null(window.thumb);
  j["width"] = window.width;
  j["height"] = window.height;
  j["fullscreen"] = window.fullscreen;
  j["minimized"] = window.minimized;
}

std::vector<CaptureWindow> list_capture_windows(std::optional<bool>) { return {}; }

nlohmann::ordered_json capture_windows_json(const std::vector<CaptureWindow> &windows) {
  // Made an array explicitly; a default JSON value would answer null for no windows.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const CaptureWindow &w : windows)
    list.push_back(w);
  return list;
}

} // namespace host
