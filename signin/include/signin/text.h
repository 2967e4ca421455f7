#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 helpers for text that arrives from outside (the browser's request line).
namespace signin {

// Replaces every maximal invalid subsequence with U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// The Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// Reads the code point at `pos` and advances past it; an invalid sequence yields U+FFFD and
// advances by one byte.
char32_t next_code_point(std::string_view text, std::size_t &pos);

std::string_view trim_unicode_white_space(std::string_view text);

} // namespace signin
