#pragma once
#include "framework/result.h"

#include <string_view>

namespace framework {

// True for the schemes a link may leave the program with: http, https, mailto, tel.
bool external_scheme_allowed(std::string_view url);
// Hands the URL to the desktop's handler (xdg-open, gio open, gnome-open, kde-open, the
// first that runs). The child is detached and reaped.
Result<void> open_with_desktop(std::string_view url);
// Both: refuses other schemes.
Result<void> open_external(std::string_view url);

} // namespace framework
