#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace signin {

// Encodes every byte except A-Z a-z 0-9 - . _ ~ as %XX (upper-case hex), for a URL that has
// to sit inside a query value.
std::string percent_encode_component(std::string_view bytes);

// "+" becomes a space, %XX a byte; a broken escape or a result that is not UTF-8 gives nothing.
std::optional<std::string> percent_decode_query_value(std::string_view text);

// False when the text holds U+0000-U+001F or U+007F-U+009F.
bool has_no_control_chars(std::string_view text);

} // namespace signin
