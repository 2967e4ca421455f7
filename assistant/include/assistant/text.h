#pragma once
// UTF-8 helpers with the semantics the assistant's texts need: Unicode white space, lossy
// decoding with U+FFFD, and full Unicode lower-casing.
#include <string>
#include <string_view>
#include <vector>

namespace assistant {

// The Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// Removes Unicode white space from both ends. Bytes that are not valid UTF-8 count as
// non-white.
std::string_view trim_white_space(std::string_view utf8);

// The pieces between runs of Unicode white space; empty pieces are skipped.
std::vector<std::string_view> split_white_space(std::string_view utf8);

bool is_valid_utf8(std::string_view bytes);

// Decodes bytes as UTF-8, replacing every maximal invalid subsequence by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Full Unicode lower-casing (one-to-many mappings and the final form of sigma included).
// Invalid UTF-8 is decoded lossily first.
std::string unicode_to_lower(std::string_view utf8);

// The system's description of an errno value.
std::string system_error_text(int err);

} // namespace assistant
