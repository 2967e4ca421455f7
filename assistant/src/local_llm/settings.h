#pragma once
// The values test_hooks.h lets tests change, as the modules read them.
#include "assistant/test_hooks.h"

namespace assistant::detail {

test_hooks::Ports current_ports();
test_hooks::Waits current_waits();
void run_launch_hook();
bool trust_this_process();

} // namespace assistant::detail
