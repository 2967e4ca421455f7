#pragma once
// The agent folder: where the user installed the desktop agent whose core module the bridge
// imports. Paths are kept exactly as typed; only the comparison key folds case and separators.
#include <optional>
#include <string>
#include <string_view>

namespace assistant {

// The folder used when the user has set none (a Windows path: on Linux it normally does not
// exist, so the agent counts as missing until a folder is set).
inline constexpr std::string_view kDefaultAgentDir = "C:\\ostrel";

// The core module of the agent; its presence marks an agent folder.
inline constexpr std::string_view kAgentMarkerFile = "morvane.py";

// Trims white space, then surrounding double quotes, then white space again; nothing left
// gives kDefaultAgentDir.
std::string normalize_agent_dir(std::optional<std::string_view> agent_dir);

// The form two agent folders are compared in: trimmed, "/" as "\", no trailing "\",
// lower-cased. Never used as a path.
std::string agent_dir_key(std::string_view dir);

// True when the marker file inside the folder is a regular file (links followed). Any error
// counts as absent.
bool agent_present(std::string_view agent_dir);

} // namespace assistant
