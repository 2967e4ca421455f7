#pragma once
// A value or an error text: the framework's result type, under the sign-in's names.
#include "framework/result.h"

namespace signin {

using framework::Error;
using framework::error;
template <class T> using Result = framework::Result<T>;

} // namespace signin
