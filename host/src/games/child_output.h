#pragma once
// Runs a program and collects its standard output.
#include <optional>
#include <string>
#include <vector>

namespace host {

// Starts `program` (looked up on PATH, no shell) with `args`, stdin on /dev/null and stderr
// discarded, reads its stdout to the end and reaps it. The exit status is not looked at.
// Nothing when the program cannot be started.
std::optional<std::string> run_and_read_stdout(const std::string &program,
                                               const std::vector<std::string> &args);

} // namespace host
