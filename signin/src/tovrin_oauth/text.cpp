/*
 * Validates, repairs, reads and trims UTF-8 text. Everything rests on sequence_length, which
 * measures the sequence at a position or reports how many bytes are bad; the other functions walk
 * the text by that answer. Lossy decoding replaces bad bytes, validation stops at the first one,
 * and trimming returns a part of its input without copying.
 */
#include "signin/text.h"

namespace signin {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// Length of a valid sequence starting at `pos`, or 0 with `bad_len` set to the length of the
// maximal invalid subpart (at least 1).
std::size_t sequence_length(std::string_view s, std::size_t pos, std::size_t &bad_len) {
  const auto b = static_cast<unsigned char>(s[pos]);
  bad_len = 1;
  if (b < 0x80)
    return 1;
  std::size_t len = 0;
  // These bounds apply to the second byte only. The narrowed ranges shut out overlong forms (E0
  // below A0, F0 below 90), surrogates (ED above 9F) and values past U+10FFFF (F4 above 8F).
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b == 0xE0) {
    len = 3, lo = 0xA0;
  } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
    len = 3;
  } else if (b == 0xED) {
    len = 3, hi = 0x9F;
  } else if (b == 0xF0) {
    len = 4, lo = 0x90;
  } else if (b >= 0xF1 && b <= 0xF3) {
    len = 4;
  } else if (b == 0xF4) {
    len = 4, hi = 0x8F;
  } else {
    // Stray continuation bytes, C0, C1 and F5 to FF cannot start a sequence; each counts as one
    // bad byte.
    return 0;
  }
  for (std::size_t k = 1; k < len; ++k) {
    if (pos + k >= s.size())
      return 0;
    const auto c = static_cast<unsigned char>(s[pos + k]);
    const unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    if (c < min || c > max)
      return 0;
    // For E2 82 41 this reaches 2 before 41 fails, so the two bytes are replaced together and
    // decoding resumes at 41.
    bad_len = k + 1;
  }
  return len;
}

void append_utf8(std::string &out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // U+FFFD comes out here as EF BF BD.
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

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t bad_len = 0;
    const std::size_t len = sequence_length(bytes, pos, bad_len);
    if (len == 0) {
      append_utf8(out, REPLACEMENT);
      pos += bad_len;
    } else {
      out.append(bytes.substr(pos, len));
      pos += len;
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t bad_len = 0;
    const std::size_t len = sequence_length(bytes, pos, bad_len);
    if (len == 0)
      return false;
    pos += len;
  }
  return true;
}

bool is_unicode_white_space(char32_t c) {
  // The range ends at U+200A, so the zero-width space U+200B is not white space here.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The position must be inside the text, because the byte there is read unchecked. A bad sequence
// moves on by a single byte, so E2 82 at the end reads as two replacements where decode_utf8_lossy
// writes one.
char32_t next_code_point(std::string_view text, std::size_t &pos) {
  std::size_t bad_len = 0;
  const std::size_t len = sequence_length(text, pos, bad_len);
  if (len == 0) {
    pos += 1;
    return REPLACEMENT;
  }
  auto byte = [&](std::size_t k) {
    return static_cast<char32_t>(static_cast<unsigned char>(text[pos + k]));
  };
  char32_t c = 0;
  switch (len) {
  case 1:
    c = byte(0);
    break;
  case 2:
    // D0 96 gives 0x10 shifted left by 6, plus 0x16, which is U+0416.
    c = ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    break;
  case 3:
    c = ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    break;
  default:
    c = ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
        (byte(3) & 0x3F);
    break;
  }
  pos += len;
  return c;
}

// The result points into the argument, so it is valid only as long as the caller's text is. Text
// of nothing but white space gives an empty view.
std::string_view trim_unicode_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!is_unicode_white_space(next_code_point(text, next)))
      break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the lead byte of the last code point (at most three continuation bytes).
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
      --start;
    // In "a", space, stray 80, the step back lands on the space, but reading it ends one byte
    // short of the end, so the space and the stray byte both stay.
    std::size_t after = start;
    const char32_t c = next_code_point(text, after);
    if (after != end) {
      // Not one whole sequence (invalid bytes): stop trimming here.
      break;
    }
    if (!is_unicode_white_space(c))
      break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

} // namespace signin
