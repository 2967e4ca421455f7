/*
 * Decodes UTF-8 into code points, trims and lower-cases them by Unicode rules, and encodes them
 * back. decode_utf8_lossy takes arbitrary bytes and yields only scalar values, so text that comes
 * from it holds no surrogates. to_lower_full tries the sigma rule, then the two-character
 * mappings, then the run table, and stops at the first that applies. The functions share no
 * mutable state; the range tables must stay sorted, because they are searched by bisection.
 */
#include "games/text.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace host {
namespace {

// Letters from first to last inclusive, stride apart, lowered by adding delta. With first 0x100,
// stride 2 and delta 1, 0x102 becomes 0x103 while 0x103 stays as it is. A stride of zero would
// divide by zero in lower_simple.
struct LowerRun {
  char32_t first;
  char32_t last;
  std::int32_t delta;
  std::int32_t stride;
};
struct LowerSpecial {
  char32_t from;
  char32_t to[2];
};
struct CodeRange {
  char32_t first;
  char32_t last;
};

#include "games/case_data.inc"

// The search finds the first range that starts after c, so the range before it is the sole
// candidate. This holds only while ranges are sorted and do not overlap.
template <std::size_t N> bool in_ranges(const CodeRange (&ranges)[N], char32_t c) {
  auto it = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                             [](char32_t v, const CodeRange &r) { return v < r.first; });
  return it != std::begin(ranges) && c <= std::prev(it)->last;
}

char32_t lower_simple(char32_t c) {
  if (c < 0x80)
    return (c >= U'A' && c <= U'Z') ? c + 32 : c;
  auto it = std::upper_bound(std::begin(kLowerRuns), std::end(kLowerRuns), c,
                             [](char32_t v, const LowerRun &r) { return v < r.first; });
  if (it == std::begin(kLowerRuns))
    return c;
  const LowerRun &run = *std::prev(it);
  // The search guarantees c >= run.first, so the unsigned subtraction cannot wrap.
  if (c > run.last || (c - run.first) % run.stride != 0)
    return c;
  // The sum is signed because delta may be negative: U+212A reaches 'k' (U+006B) by adding -8383.
  return static_cast<char32_t>(static_cast<std::int64_t>(c) + run.delta);
}

bool is_cased(char32_t c) { return in_ranges(kCased, c); }
bool is_case_ignorable(char32_t c) { return in_ranges(kCaseIgnorable, c); }

// Σ is final when a cased letter precedes it and none follows it, case-ignorable
// characters (apostrophes, combining marks) skipped on both sides.
bool sigma_is_final(std::u32string_view text, std::size_t at) {
  // For "ΑΣ" with at = 1, Α is cased and nothing follows, so the result is true. A lone Σ has no
  // letter before it and gives false.
  std::size_t i = at;
  while (i > 0 && is_case_ignorable(text[i - 1]))
    --i;
  if (i == 0 || !is_cased(text[i - 1]))
    return false;
  std::size_t j = at + 1;
  while (j < text.size() && is_case_ignorable(text[j]))
    ++j;
  return j == text.size() || !is_cased(text[j]);
}

// Splits c into groups of six bits, lowest last: U+20AC becomes E2 82 AC. The caller passes scalar
// values; the range is not checked here.
void append_utf8(std::string &out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

} // namespace

std::u32string decode_utf8_lossy(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
      out += lead;
      ++i;
      continue;
    }
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
    char32_t c;
    // C0 and C1 are left out because they could only encode values below 0x80 in two bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1;
      c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2;
      c = lead & 0x0F;
      if (lead == 0xE0)
        lo = 0xA0; // overlong
      if (lead == 0xED)
        hi = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3;
      c = lead & 0x07;
      if (lead == 0xF0)
        lo = 0x90; // overlong
      if (lead == 0xF4)
        hi = 0x8F; // above U+10FFFF
    } else {
      out += U'\uFFFD';
      ++i;
      continue;
    }
    std::size_t k = 1;
    for (; k <= need && i + k < bytes.size(); ++k) {
      const unsigned char b = byte(i + k);
      const unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
      if (b < min || b > max)
        break;
      c = (c << 6) | (b & 0x3F);
    }
    // The loop ended early, on a bad byte or at the end of input. For E2 82 0A it stops with k =
    // 2, writes one U+FFFD and resumes at 0A, so a line feed is not swallowed.
    if (k <= need) {
      // Lead and the valid continuation bytes so far form one replaced subsequence; the
      // offending byte starts afresh.
      out += U'\uFFFD';
      i += k;
      continue;
    }
    out += c;
    i += k;
  }
  return out;
}

std::string encode_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text)
    append_utf8(out, c);
  return out;
}

bool is_unicode_white_space(char32_t c) {
  if ((c >= 0x0009 && c <= 0x000D) || (c >= 0x2000 && c <= 0x200A))
    return true;
  // U+200B and U+FEFF are absent because they lack the property, and so they survive trimming.
  for (char32_t w : {0x0020, 0x0085, 0x00A0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000})
    if (c == w)
      return true;
  return false;
}

std::u32string_view trim_unicode_white_space(std::u32string_view text) {
  while (!text.empty() && is_unicode_white_space(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && is_unicode_white_space(text.back()))
    text.remove_suffix(1);
  return text;
}

std::u32string to_lower_full(std::u32string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    // The context is read from text, not from out, so letters already lowered cannot affect the
    // choice.
    if (c == U'\u03A3') {
      out += sigma_is_final(text, i) ? U'\u03C2' : U'\u03C3';
      continue;
    }
    const LowerSpecial *special = nullptr;
    for (const LowerSpecial &s : kLowerSpecials)
      if (s.from == c)
        special = &s;
    if (special != nullptr) {
      out.append(std::begin(special->to), std::end(special->to));
      continue;
    }
    out += lower_simple(c);
  }
  return out;
}

} // namespace host
