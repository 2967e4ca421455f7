#pragma once
// Unicode helpers for text that arrives from outside (process names, request lines, peers'
// answers): strict and lossy UTF-8, the White_Space property and full lower-casing. The case
// data covers all of Unicode (src/core/case_tables.inc).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace framework::text {

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// Decodes UTF-8; each maximal ill-formed subsequence becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);
std::u32string decode_lossy(std::string_view bytes);
std::string encode(std::u32string_view text);

// Reads the code point at `pos` and advances past it; an ill-formed subsequence yields U+FFFD
// and is skipped as a whole.
char32_t next_code_point(std::string_view text, std::size_t& pos);

// Removes white space from both ends. Bytes that are not valid UTF-8 count as non-white.
std::string_view trim_white_space(std::string_view utf8);
std::u32string_view trim_white_space(std::u32string_view text);

// The pieces between runs of white space; empty pieces are skipped.
std::vector<std::string_view> split_white_space(std::string_view utf8);

// Full lower-case mapping: the unconditional one-to-many entries (U+0130 becomes U+0069 U+0307)
// and the final form of sigma; no language-specific rules. Invalid UTF-8 is decoded lossily.
std::u32string to_lower(std::u32string_view text);
std::string to_lower(std::string_view utf8);

} // namespace framework::text
