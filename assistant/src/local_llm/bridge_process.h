#pragma once
// Starting the bridge process: the one child that needs its own working folder and environment.
#include "assistant/result.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace assistant::detail {

// Starts argv[0] (looked up on PATH when it has no "/") in its own session, in the working
// folder, with exactly the given environment, default signal dispositions, an empty signal
// mask and the standard streams on /dev/null. Error: the system's text.
Result<pid_t> spawn_bridge_process(const std::vector<std::string>& argv,
                                   const std::vector<std::string>& env, const std::string& cwd);

// The process's own environment as "NAME=value" entries.
std::vector<std::string> current_environment();

} // namespace assistant::detail
