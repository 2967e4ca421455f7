#pragma once
// Starting the program again once this process has ended.
#include "framework/result.h"

#include <chrono>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace framework::core {

// The file a restart runs: the AppImage this copy came from when there is one, else the
// executable as /proc/self/exe names it, without the " (deleted)" the kernel adds once a
// package update has replaced that file.
std::string relaunch_path(std::string_view exe_link, std::string_view appimage);

// Forks a waiter now that runs argv (argv[0] a path) once this process has ended, or after
// `limit` if it has not. The new copy must not start while this one still runs: it would
// find the running instance and hand its launch over instead of taking over. The waiter
// keeps no descriptor of ours, starts its own session and gets default signal handling.
Result<pid_t> spawn_after_exit(const std::vector<std::string>& argv,
                               std::chrono::milliseconds limit = std::chrono::seconds(15));

} // namespace framework::core
