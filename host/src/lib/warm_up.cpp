#include "host/app.h"

namespace host {
// The local assistant's warm-up; the bridge manager fills it in.
void warm_up_local_llm() {}
} // namespace host
