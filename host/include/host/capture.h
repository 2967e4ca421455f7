#pragma once
// The window list behind "list_capture_windows". Only the Windows program lists windows;
// here the list is always empty.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct CaptureWindow {
  std::string id;
  std::string title;
  std::string exe;                  // executable of the owning process
  std::optional<std::string> game;  // display name when the window belongs to a game
  std::optional<std::string> thumb; // only when thumbnails were asked for
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool fullscreen = false;
  bool minimized = false;
};

// Keys in the order of the fields above.
void to_json(nlohmann::ordered_json &j, const CaptureWindow &window);

// The lister: blocking work, to be run on the blocking pool. Empty on this platform.
std::vector<CaptureWindow> list_capture_windows(std::optional<bool> with_thumbs);

// The command's answer: always a JSON array, "[]" when empty.
nlohmann::ordered_json capture_windows_json(const std::vector<CaptureWindow> &windows);

} // namespace host
