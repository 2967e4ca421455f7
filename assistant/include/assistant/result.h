#pragma once
// A value or an error text: the framework's result type, under the assistant's names.
#include "framework/result.h"

namespace assistant {

using framework::Error;
using framework::error;
template <class T> using Result = framework::Result<T>;

} // namespace assistant
