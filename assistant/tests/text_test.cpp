/*
 * Checks white-space trimming and splitting, lossy UTF-8 conversion, lower-casing and the two
 * SipHash variants against fixed expectations. One case type feeds three parameterised suites,
 * each with a body that compares a function's result with the expected string. The splitting and
 * hashing tests stand alone.
 */
#include "assistant/siphash.h"
#include "assistant/text.h"

#include <gtest/gtest.h>
#include <ostream>

namespace assistant {
namespace {

struct TextCase {
  // Becomes the test's name suffix, so it may hold only ASCII letters, digits and underscores and
  // must be unique within its suite.
  const char* name;
  std::string input;
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup and shows the label instead of dumping the
// strings, some of which are not valid UTF-8.
void PrintTo(const TextCase& c, std::ostream* os) {
  *os << c.name;
}

class TrimTest : public testing::TestWithParam<TextCase> {};
TEST_P(TrimTest, RemovesUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trim_white_space(GetParam().input), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(
    Text, TrimTest,
    testing::Values(TextCase{"ascii", " \t\r\n x y \v\f", "x y"},
                    TextCase{"no_break_and_ideographic", "\u00a0\u3000путь\u2028\u205f", "путь"},
                    TextCase{"next_line_and_ogham", "\u0085\u1680a", "a"},
                    TextCase{"all_white", " \u2003\u00a0 ", ""}, TextCase{"empty", "", ""},
                    // Not white space: zero-width space and the byte-order mark.
                    TextCase{"zero_width_kept", "\u200bx\ufeff", "\u200bx\ufeff"},
                    TextCase{"invalid_bytes_kept", " \xff ", "\xff"}),
    [](const auto& info) { return std::string(info.param.name); });

class LossyTest : public testing::TestWithParam<TextCase> {};
TEST_P(LossyTest, ReplacesEachMaximalInvalidSubsequence) {
  EXPECT_EQ(utf8_lossy(GetParam().input), GetParam().expected);
  // Input is valid exactly when the conversion leaves it unchanged, so each case also tests the
  // validator without a separate flag.
  EXPECT_EQ(is_valid_utf8(GetParam().input), GetParam().input == GetParam().expected);
}
// A cut-off but well-begun sequence gives one mark: E2 82 becomes a single U+FFFD. Bytes that
// cannot begin or continue a sequence count separately: ED allows only 80 to 9F next, so ED A0 80
// gives three. Literals are split after a hex escape because it would otherwise swallow a
// following "b" or "A" as another digit.
INSTANTIATE_TEST_SUITE_P(
    Text, LossyTest,
    testing::Values(TextCase{"valid", "ok привет 😀", "ok привет 😀"},
                    TextCase{"lone_byte",
                             "a\xff"
                             "b",
                             "a\ufffd"
                             "b"},
                    TextCase{"truncated_three_byte", "\xe2\x82", "\ufffd"},
                    TextCase{"truncated_at_end", "x\xc3", "x\ufffd"},
                    TextCase{"overlong", "\xc0\xaf", "\ufffd\ufffd"},
                    TextCase{"overlong_three_byte", "\xe0\x80\x80", "\ufffd\ufffd\ufffd"},
                    TextCase{"surrogate", "\xed\xa0\x80", "\ufffd\ufffd\ufffd"},
                    TextCase{"above_max", "\xf4\x90\x80\x80", "\ufffd\ufffd\ufffd\ufffd"},
                    TextCase{"bad_continuation_kept",
                             "\xe2\x82"
                             "A",
                             "\ufffd"
                             "A"},
                    TextCase{"stray_continuation", "\x80\x80", "\ufffd\ufffd"}),
    [](const auto& info) { return std::string(info.param.name); });

class LowerTest : public testing::TestWithParam<TextCase> {};
TEST_P(LowerTest, LowerCasesFully) {
  EXPECT_EQ(unicode_to_lower(GetParam().input), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(
    Text, LowerTest,
    testing::Values(TextCase{"ascii", "C:\\OSTREL\\Agent", "c:\\ostrel\\agent"},
                    TextCase{"cyrillic", "ПАПКА Ёж", "папка ёж"},
                    TextCase{"dotted_capital_i_expands", "İ", "i\u0307"},
                    TextCase{"sharp_s", "ẞ", "ß"}, TextCase{"digraph", "ǄǅǆA", "ǆǆǆa"},
                    TextCase{"kelvin_and_ohm", "\u212a\u2126", "kω"},
                    TextCase{"georgian_mtavruli", "\u1c90", "\u10d0"},
                    TextCase{"deseret", "𐐀", "𐐨"}, TextCase{"final_sigma", "ΟΔΟΣ", "οδος"},
                    TextCase{"sigma_alone", "Σ", "σ"}, TextCase{"sigma_inside_word", "ΑΣΑ", "ασα"},
                    TextCase{"final_sigma_before_space", "ΑΣ Β", "ας β"},
                    TextCase{"final_sigma_across_ignorable", "ΑΣ'", "ας'"},
                    TextCase{"sigma_after_ignorable_only", "'Σ", "'σ"},
                    TextCase{"invalid_replaced", "A\xff", "a\ufffd"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Text, SplitsAtUnicodeWhiteSpaceSkippingEmptyPieces) {
  // The space and tab together make one break, and the no-break space separates as well.
  EXPECT_EQ(split_white_space("  HTTP/1.1 \t200\u00a0OK  "),
            (std::vector<std::string_view>{"HTTP/1.1", "200", "OK"}));
  EXPECT_TRUE(split_white_space(" \r\n ").empty());
}

// The published SipHash-2-4 vectors (key 00..0f, message 00..n-1) check the rounds and the
// finalisation that SipHash-1-3 shares.
TEST(SipHash, MatchesReferenceVectors) {
  SipKey key{};
  for (int i = 0; i < 16; ++i)
    key[i] = static_cast<std::uint8_t>(i);
  std::string msg;
  // Appended byte by byte because the message begins with a NUL, which would end a string
  // literal's conversion at once.
  for (int i = 0; i < 64; ++i)
    msg += static_cast<char>(i);
  // SipHash reads eight-byte words and packs the leftover bytes with the length into a last one.
  // These lengths cover no input, both sides of the word boundaries at 8 and 16, and 63, which is
  // seven words plus seven bytes.
  const struct {
    std::size_t len;
    std::uint64_t hash;
  } cases[] = {{0, 0x726fdb47dd0e0e31ULL}, {1, 0x74f839c593dc67fdULL},  {7, 0xab0200f58b01d137ULL},
               {8, 0x93f5f5799a932462ULL}, {15, 0xa129ca6149be45e5ULL}, {16, 0x3f2acc7f57c29bdbULL},
               {63, 0x958a324ceb064572ULL}};
  for (const auto& c : cases)
    EXPECT_EQ(siphash_2_4(key, std::string_view(msg).substr(0, c.len)), c.hash) << c.len;
  EXPECT_NE(siphash_1_3(key, "abc"), siphash_2_4(key, "abc"));
  SipKey other = key;
  // Changes the last key byte from 0x0f to 0x0e, so a hash that ignored the key's end would fail.
  other[15] ^= 1;
  EXPECT_NE(siphash_1_3(key, "abc"), siphash_1_3(other, "abc"));
}

} // namespace
} // namespace assistant
