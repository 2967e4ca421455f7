// The Unicode helpers, one table per function.
#include "framework/text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

namespace text = framework::text;

// One row for the tables below. Inputs are std::string so that they can hold NUL and ill-formed
// bytes.
struct TextCase {
  const char* name;
  std::string in;
  std::string out;
};
// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw
// fields, which may not be valid text.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }
// The result becomes part of the test's name, so row names must be unique within a table and use
// only letters, digits and underscores.
std::string case_name(const testing::TestParamInfo<TextCase>& i) { return i.param.name; }

const std::string FFFD = "\xEF\xBF\xBD";

class Lossy : public testing::TestWithParam<TextCase> {};
// Three views of one rule: the replaced text matches the table, text counts as valid exactly when
// replacement changes nothing, and decoding then encoding gives the same result.
TEST_P(Lossy, ReplacesEachMaximalIllFormedSubsequence) {
  EXPECT_EQ(text::utf8_lossy(GetParam().in), GetParam().out);
  EXPECT_EQ(text::is_valid_utf8(GetParam().in), GetParam().in == GetParam().out);
  EXPECT_EQ(text::encode(text::decode_lossy(GetParam().in)), GetParam().out);
}
// A cut-off but so far correct sequence gives one replacement: E2 82 before "z" becomes a single
// FFFD. Where the second byte is already impossible, as in E0 80 80 or ED A0 80, each byte gets
// its own. The "a\xFF" literal is split because a hex escape would swallow the "b" after it.
INSTANTIATE_TEST_SUITE_P(
    Text, Lossy,
    testing::Values(TextCase{"ascii", "GET /", "GET /"},
                    TextCase{"valid_mixed", "ok привет \xF0\x9F\x98\x80", "ok привет \xF0\x9F\x98\x80"},
                    TextCase{"nul_is_valid", std::string("a\0b", 3), std::string("a\0b", 3)},
                    TextCase{"lone_continuation", "a\x80z", "a" + FFFD + "z"},
                    TextCase{"stray_continuations", "\x80\x80", FFFD + FFFD},
                    TextCase{"ff_byte", "a\xFF"
                                        "b",
                             "a" + FFFD + "b"},
                    TextCase{"bad_leads", "\xF5\xFF", FFFD + FFFD},
                    TextCase{"truncated_three_byte_before_ascii", "\xE2\x82z", FFFD + "z"},
                    TextCase{"truncated_four_byte_at_end", "a\xF0\x9F\x98", "a" + FFFD},
                    TextCase{"truncated_before_lead", "\xE2\x82\xC3\xA9", FFFD + "\xC3\xA9"},
                    TextCase{"overlong_two_byte", "\xC0\xAF", FFFD + FFFD},
                    TextCase{"overlong_three_byte", "\xE0\x80\x80", FFFD + FFFD + FFFD},
                    TextCase{"surrogate", "\xED\xA0\x80", FFFD + FFFD + FFFD},
                    TextCase{"above_max", "\xF4\x90\x80\x80", FFFD + FFFD + FFFD + FFFD}),
    case_name);

class Trim : public testing::TestWithParam<TextCase> {};
// Works on bytes that need not be valid UTF-8: an ill-formed byte is no white space, so it ends
// the trimming and is kept.
TEST_P(Trim, RemovesUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(text::trim_white_space(GetParam().in), GetParam().out);
  // Valid text trims the same way decoded.
  if (text::is_valid_utf8(GetParam().in)) {
    // The decoded string needs a name, since the view passed to the trim does not own its
    // characters.
    const std::u32string decoded = text::decode_lossy(GetParam().in);
    EXPECT_EQ(text::encode(text::trim_white_space(std::u32string_view(decoded))), GetParam().out);
  }
}
INSTANTIATE_TEST_SUITE_P(
    Text, Trim,
    testing::Values(TextCase{"none", "abc", "abc"}, TextCase{"empty", "", ""},
                    TextCase{"ascii_controls", " \t\r\n x y \v\f", "x y"},
                    TextCase{"inner_kept", " a b ", "a b"}, TextCase{"all_white", " \xE2\x80\x83\xC2\xA0 ", ""},
                    TextCase{"no_break_and_ideographic", "\u00a0\u3000путь\u2028\u205f", "путь"},
                    TextCase{"next_line_and_ogham", "\u0085\u1680a", "a"},
                    TextCase{"em_space_after_cyrillic", "\xD0\x96\xE2\x80\x83", "\xD0\x96"},
                    // Not white space: zero-width space and the byte-order mark.
                    TextCase{"zero_width_and_bom_kept", "\u200bx\ufeff", "\u200bx\ufeff"},
                    TextCase{"invalid_bytes_kept", " \xff ", "\xff"}),
    case_name);

class Lower : public testing::TestWithParam<TextCase> {};
// Results may differ in length from the input: "İ" becomes "i" plus a combining dot, and an
// ill-formed byte becomes U+FFFD.
TEST_P(Lower, FullMapping) {
  EXPECT_EQ(text::to_lower(std::string_view(GetParam().in)), GetParam().out);
}
// Capital sigma depends on its neighbours. It becomes "ς" after a letter when no letter follows,
// and "σ" otherwise; an apostrophe is skipped in both directions. So "ΑΣ'" ends in "ς'", "ΑΣ'Α"
// keeps "σ", and "'Σ" has no letter before it and gives "σ".
INSTANTIATE_TEST_SUITE_P(
    Text, Lower,
    testing::Values(
        TextCase{"ascii", "AZaz09 !\"~ C:\\Agent", "azaz09 !\"~ c:\\agent"},
        TextCase{"latin1", "ÀÉÎÕÖØÜÝÞ", "àéîõöøüýþ"},
        TextCase{"latin1_without_upper_partner", "ßµ×÷ÿ", "ßµ×÷ÿ"}, TextCase{"y_with_diaeresis", "Ÿ", "ÿ"},
        TextCase{"latin_extended_a", "ĀĞĲŁŒŽ", "āğĳłœž"},
        TextCase{"latin_extended_b_and_digraphs", "ƁƏǄǅǆǱȺɃ", "ɓəǆǆǆǳⱥƀ"},
        TextCase{"latin_extended_additional", "ḀẞỸ", "ḁßỹ"},
        TextCase{"dotted_capital_i_expands", "İ", "i\u0307"},
        TextCase{"plain_capital_i_is_not_turkish", "I", "i"}, TextCase{"greek", "ΑΒΓΔΆΏΪ", "αβγδάώϊ"},
        TextCase{"final_sigma", "ΟΔΟΣ", "οδος"}, TextCase{"sigma_inside_word", "ΣΑΣΑ", "σασα"},
        TextCase{"sigma_alone", "Σ", "σ"}, TextCase{"final_sigma_across_ignorable", "ΑΣ'", "ας'"},
        TextCase{"sigma_before_ignorable_then_letter", "ΑΣ'Α", "ασ'α"},
        TextCase{"sigma_after_ignorable_only", "'Σ", "'σ"},
        TextCase{"final_sigma_before_space", "ΟΔΟΣ ΟΔΟΣ", "οδος οδος"},
        TextCase{"cyrillic", "АБВЁЖЩЯ ПАПКА", "абвёжщя папка"},
        TextCase{"cyrillic_extended_and_armenian", "ЀЏҐӀԱ", "ѐџґӏա"},
        TextCase{"georgian", "\u10A0\u1c90", "\u2D00\u10d0"}, TextCase{"cherokee", "\u13A0", "\uAB70"},
        TextCase{"letterlike", "\u212A\u212B\u2126", "k\u00E5\u03C9"},
        TextCase{"roman_numeral", "\u216B", "\u217B"}, TextCase{"fullwidth", "ＡＺ", "ａｚ"},
        TextCase{"deseret", "\U00010400", "\U00010428"},
        TextCase{"invalid_replaced", "A\xFF", "a\uFFFD"}),
    case_name);

// Surrogates, D800 to DFFF, are left out because they are not scalar values and have no valid
// UTF-8 form; with them the round trip could not hold.
TEST(Text, DecodesAndEncodesEveryScalarValue) {
  std::u32string all;
  for (char32_t c = 0; c <= 0x10FFFF; ++c)
    if (c < 0xD800 || c > 0xDFFF) all += c;
  const std::string utf8 = text::encode(all);
  EXPECT_TRUE(text::is_valid_utf8(utf8));
  EXPECT_EQ(text::decode_lossy(utf8), all);
  std::u32string stepped;
  // The loop has no increment because next_code_point moves pos itself, by one to four bytes here.
  for (std::size_t pos = 0; pos < utf8.size();) stepped += text::next_code_point(utf8, pos);
  EXPECT_EQ(stepped, all);
}

// E2 82 begins a three-byte sequence that "z" breaks off. Both bytes are consumed for one U+FFFD,
// so pos becomes 2 and "z" is still read as itself.
TEST(Text, NextCodePointSkipsAnIllFormedSubsequenceAsAWhole) {
  const std::string s = "\xE2\x82z";
  std::size_t pos = 0;
  EXPECT_EQ(text::next_code_point(s, pos), U'\uFFFD');
  EXPECT_EQ(pos, 2u);
  EXPECT_EQ(text::next_code_point(s, pos), U'z');
}

TEST(Text, WhiteSpaceIsExactlyTheUnicodeProperty) {
  // Listed in ascending order, since the loop below collects matches that way and the strings are
  // compared whole.
  const std::u32string expected = U"\t\n\v\f\r \u0085\u00A0\u1680\u2000\u2001\u2002\u2003\u2004"
                                  U"\u2005\u2006\u2007\u2008\u2009\u200A\u2028\u2029\u202F"
                                  U"\u205F\u3000";
  std::u32string got;
  // Trying every code point also catches characters wrongly taken as white space, which a list of
  // samples could miss.
  for (char32_t c = 0; c <= 0x10FFFF; ++c)
    if (text::is_white_space(c)) got += c;
  EXPECT_EQ(got, expected);
}

// Runs of separators give no empty pieces, at the ends or in between, and the no-break space
// splits like the others.
TEST(Text, SplitsAtUnicodeWhiteSpaceSkippingEmptyPieces) {
  EXPECT_EQ(text::split_white_space("  HTTP/1.1 \t200\u00a0OK  "),
            (std::vector<std::string_view>{"HTTP/1.1", "200", "OK"}));
  EXPECT_TRUE(text::split_white_space(" \r\n ").empty());
  // The ill-formed byte stays in its piece unchanged, because the pieces are views of the input
  // and nothing is replaced.
  EXPECT_EQ(text::split_white_space("a\xFF b"), (std::vector<std::string_view>{"a\xFF", "b"}));
}

} // namespace
