#pragma once
// Game detection for "detect_game": the running processes looked up in a table of known games.
#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace host {

struct GameEntry {
  std::string_view exe;  // lower-case executable file name
  std::string_view name; // display name; empty: the process names no game
};

// Searched in row order; no two rows share an `exe`.
extern const std::array<GameEntry, 64> known_games;

// One line of the process list: trimmed of Unicode white space, stripped of surrounding
// double quotes, lower-cased, then compared in full with each row's `exe`. Invalid UTF-8 is
// read as U+FFFD. The display name, or nothing for an unknown process or a nameless row.
std::optional<std::string_view> lookup_known_game(std::string_view line);

// The raw output of "ps -eo comm=": the name of the first listed process that is a known game.
std::optional<std::string> detect_game_in_ps_output(std::string_view output);

// Runs "ps -eo comm=" from PATH and looks its output up. Nothing when ps cannot be started or
// no known game runs. Blocks until ps has ended.
std::optional<std::string> detect_running_game();

// The answer of "detect_game": the name as a JSON string, or null.
nlohmann::ordered_json detect_game_json(const std::optional<std::string> &game);

} // namespace host
