#include "host/app.h"

#include "assistant/commands.h"

namespace host {
// The body of the setup step's warm-up thread.
void warm_up_local_llm() { assistant::warm_up_local_llm(); }
} // namespace host
