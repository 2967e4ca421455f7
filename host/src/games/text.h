#pragma once
// Unicode text helpers for reading process names: lossy UTF-8 decoding, White_Space trimming
// and full lower-casing. The case data covers all of Unicode (see case_data.inc).
#include <string>
#include <string_view>

namespace host {

// Decodes UTF-8; each maximal ill-formed subsequence becomes one U+FFFD.
std::u32string decode_utf8_lossy(std::string_view bytes);
std::string encode_utf8(std::u32string_view text);

// The Unicode White_Space property.
bool is_unicode_white_space(char32_t c);
std::u32string_view trim_unicode_white_space(std::u32string_view text);

// Full lower-case mapping: the unconditional SpecialCasing entries (U+0130 becomes
// U+0069 U+0307) and the Final_Sigma rule for U+03A3; no language-specific rules.
std::u32string to_lower_full(std::u32string_view text);

} // namespace host
