/*
 * Decodes and encodes UTF-8, trims and splits at Unicode white space, and lower-cases text. The
 * UTF-8 readers share decode_at, which advances by at least one byte per call, so their loops end
 * on any input. Its marker for an invalid sequence stays inside: callers turn it into U+FFFD,
 * treat it as a non-space or report the text as invalid. Lower-casing works on whole code points,
 * using the included tables.
 */
#include "framework/text.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace framework::text {
namespace {

// Maps every stride-th code point from first to last by adding delta. With first 0x100, stride 2
// and delta 1, 0x100 would become 0x101 while 0x101 stays.
struct LowerRun {
  char32_t first;
  char32_t last;
  std::int32_t delta;
  std::uint32_t stride;
};
// A mapping to up to three code points; zero marks an unused slot, which to_lower skips.
struct LowerMulti {
  char32_t from;
  char32_t to[3];
};
struct Range {
  char32_t first;
  char32_t last;
};

#include "case_tables.inc"

constexpr char32_t kReplacement = 0xFFFD;
// Lies above 0x10FFFF, the highest code point, so no decoded character can equal it.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes one scalar value at i and advances i. An invalid sequence yields kInvalid and
// advances past its maximal valid prefix (at least one byte), as lossy decoding needs.
char32_t decode_at(std::string_view s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  std::size_t need = 0;
  // These bounds apply to the second byte only. The narrower ones below keep out overlong forms
  // (after E0 and F0), surrogates (after ED) and values above 0x10FFFF (after F4).
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t cp = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // A stray continuation byte, C0 or C1, which could only begin overlong forms, or F5 and above:
    // each is invalid by itself.
    ++i;
    return kInvalid;
  }
  std::size_t k = i + 1;
  for (std::size_t n = 0; n < need; ++n, ++k) {
    if (k >= s.size()) {
      i = k;
      return kInvalid;
    }
    const unsigned char b = byte(k);
    if (b < lo || b > hi) {
      // The offending byte is not consumed, since it may begin the next character: E2 82 41 gives
      // one invalid mark and then "A".
      i = k;
      return kInvalid;
    }
    lo = 0x80;
    hi = 0xBF;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  i = k;
  return cp;
}

void append_utf8(std::string& out, char32_t c) {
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

template <std::size_t N> bool in_ranges(const Range (&table)[N], char32_t c) {
  // Finds the first range that starts after c, which leaves the one before it as the only
  // candidate. The table must be sorted and free of overlaps for this to hold.
  const auto it = std::upper_bound(std::begin(table), std::end(table), c,
                                   [](char32_t v, const Range& r) { return v < r.first; });
  return it != std::begin(table) && c <= std::prev(it)->last;
}

bool is_cased(char32_t c) {
  return in_ranges(kCased, c);
}
bool is_case_ignorable(char32_t c) {
  return in_ranges(kCaseIgnorable, c);
}

char32_t simple_lower(char32_t c) {
  const auto it = std::upper_bound(std::begin(kLowerRuns), std::end(kLowerRuns), c,
                                   [](char32_t v, const LowerRun& r) { return v < r.first; });
  if (it == std::begin(kLowerRuns)) return c;
  const LowerRun& run = *std::prev(it);
  if (c > run.last || (c - run.first) % run.stride != 0) return c;
  // Computed in signed 64 bits so that a negative delta subtracts instead of wrapping.
  return static_cast<char32_t>(static_cast<std::int64_t>(c) + run.delta);
}

} // namespace

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();)
    if (decode_at(s, i) == kInvalid) return false;
  return true;
}

// Valid text is returned unchanged. Otherwise each invalid sequence becomes the three bytes of
// U+FFFD, so the result can be longer than the input.
std::string utf8_lossy(std::string_view s) {
  if (is_valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t at = i;
    const char32_t c = decode_at(s, i);
    if (c == kInvalid)
      append_utf8(out, kReplacement);
    else
      out.append(s.substr(at, i - at));
  }
  return out;
}

std::u32string decode_lossy(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const char32_t c = decode_at(s, i);
    out += c == kInvalid ? kReplacement : c;
  }
  return out;
}

std::string encode(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

// pos must be below text.size(), because the first byte is read without a check; afterwards pos is
// at the next character.
char32_t next_code_point(std::string_view text, std::size_t& pos) {
  const char32_t c = decode_at(text, pos);
  return c == kInvalid ? kReplacement : c;
}

std::string_view trim_white_space(std::string_view s) {
  // Starting values are crossed on purpose: text of white space only never changes them, so begin
  // >= end and the result is empty. For "  ab " they end as 2 and 4.
  std::size_t begin = s.size(), end = 0;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t at = i;
    const char32_t c = decode_at(s, i);
    if (c == kInvalid || !is_white_space(c)) {
      begin = std::min(begin, at);
      end = i;
    }
  }
  if (begin >= end) return s.substr(0, 0);
  return s.substr(begin, end - begin);
}

std::u32string_view trim_white_space(std::u32string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && is_white_space(text[begin])) ++begin;
  while (end > begin && is_white_space(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> words;
  // npos means that no word is open, so runs of white space produce no empty words. The words are
  // views into s and live only as long as its bytes.
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t at = i;
    const char32_t c = decode_at(s, i);
    const bool white = c != kInvalid && is_white_space(c);
    if (white && start != std::string_view::npos) {
      words.push_back(s.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!white && start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) words.push_back(s.substr(start));
  return words;
}

std::u32string to_lower(std::u32string_view chars) {
  // Final sigma: preceded by a cased letter (case-ignorable ones skipped) and not followed by
  // one.
  const auto cased_before = [&](std::size_t pos) {
    // The decrement inside the test visits pos - 1 down to 0 without the unsigned index wrapping;
    // at pos 0 the body does not run.
    for (std::size_t j = pos; j-- > 0;)
      if (!is_case_ignorable(chars[j])) return is_cased(chars[j]);
    return false;
  };
  const auto cased_after = [&](std::size_t pos) {
    for (std::size_t j = pos + 1; j < chars.size(); ++j)
      if (!is_case_ignorable(chars[j])) return is_cased(chars[j]);
    return false;
  };

  std::u32string out;
  out.reserve(chars.size());
  for (std::size_t k = 0; k < chars.size(); ++k) {
    const char32_t c = chars[k];
    if (c == 0x03A3) {
      // The sigma ending a Greek word becomes U+03C2, while one standing alone has no cased letter
      // before it and becomes U+03C3.
      out += cased_before(k) && !cased_after(k) ? U'\u03C2' : U'\u03C3';
      continue;
    }
    // Looked up before the runs, since a single delta cannot express a mapping to several code
    // points.
    const auto multi = std::find_if(std::begin(kLowerMulti), std::end(kLowerMulti),
                                    [c](const LowerMulti& m) { return m.from == c; });
    if (multi != std::end(kLowerMulti)) {
      for (char32_t t : multi->to)
        if (t != 0) out += t;
      continue;
    }
    out += simple_lower(c);
  }
  return out;
}

std::string to_lower(std::string_view utf8) {
  return encode(to_lower(std::u32string_view(decode_lossy(utf8))));
}

} // namespace framework::text
