#pragma once
// Child processes started the way every child of the program must start: default signal
// dispositions, an empty signal mask, no inherited descriptors beyond the three standard ones.
#include "framework/result.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace framework {

struct SpawnOptions {
  bool new_session = false;    // children that may outlive the program
  bool stdio_to_null = true;   // stdin, stdout and stderr on /dev/null
  bool search_path = true;     // look argv[0] up on PATH
};

// Starts argv[0] with the arguments (no shell). Returns the child's pid.
Result<pid_t> spawn_process(const std::vector<std::string>& argv, const SpawnOptions& opts = {});

// Starts a child and reaps it in the background once it ends; nobody waits for it.
Result<pid_t> spawn_detached(const std::vector<std::string>& argv);

// Waits for the child; its exit status, or -1 when it died of a signal.
int wait_process(pid_t pid);

} // namespace framework
