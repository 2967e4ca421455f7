#pragma once
// The assistant's texts use the framework's Unicode helpers (framework/text.h) as text::.
#include "framework/text.h"

#include <string>

namespace assistant {

namespace text = framework::text;

// The system's description of an errno value.
std::string system_error_text(int err);

} // namespace assistant
