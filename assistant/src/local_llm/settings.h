#pragma once
// The ports, waits and launch hook as the modules read them. The program is built with the
// defaults fixed (these are constants); only the tests' build of the library
// (TV_ASSISTANT_TEST_HOOKS) lets test_hooks.h change them.
#include "assistant/test_hooks.h"

namespace assistant::detail {

#ifdef TV_ASSISTANT_TEST_HOOKS
test_hooks::Ports current_ports();
test_hooks::Waits current_waits();
void run_launch_hook();
bool trust_this_process();
#else
inline test_hooks::Ports current_ports() { return {}; }
inline test_hooks::Waits current_waits() { return {}; }
inline void run_launch_hook() {}
inline bool trust_this_process() { return false; }
#endif

} // namespace assistant::detail
