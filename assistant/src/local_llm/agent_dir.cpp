/*
 * Cleans a typed agent folder, derives the key that lets two spellings of it compare equal, and
 * looks on disk for the agent's marker file.
 */
#include "assistant/agent_dir.h"

#include "assistant/text.h"

#include <filesystem>
#include <sys/stat.h>

namespace assistant {

std::string normalize_agent_dir(std::optional<std::string_view> agent_dir) {
  std::string_view s = text::trim_white_space(agent_dir.value_or(std::string_view{}));
  // Paths copied from a file manager arrive quoted, sometimes more than once.
  while (!s.empty() && s.front() == '"')
    s.remove_prefix(1);
  while (!s.empty() && s.back() == '"')
    s.remove_suffix(1);
  // Spaces inside the quotes surface only now; a quoted blank becomes empty here and so gets the
  // default.
  s = text::trim_white_space(s);
  return s.empty() ? std::string(kDefaultAgentDir) : std::string(s);
}

std::string agent_dir_key(std::string_view dir) {
  std::string key(text::trim_white_space(dir));
  for (char& c : key)
    if (c == '/') c = '\\';
  // Runs after the swap, so trailing "/" goes too: "C:/Ostrel//" ends as "c:\ostrel", and "/"
  // alone as an empty key.
  while (!key.empty() && key.back() == '\\')
    key.pop_back();
  return text::to_lower(key);
}

bool agent_present(std::string_view agent_dir) {
  const std::filesystem::path marker = std::filesystem::path(agent_dir) / kAgentMarkerFile;
  struct stat st {};
  // A directory with the marker's name does not count.
  return ::stat(marker.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace assistant
