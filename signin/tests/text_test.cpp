/*
 * Checks percent-encoding, percent-decoding and the control character test against tables of named
 * rows, each table run through one parameterized body. A separate round-trip test ties the encoder
 * to the decoder. Row names become part of the test names, so within a table they must be unique
 * and use only letters, digits and underscores.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <optional>
#include <string>

#include "signin/percent.h"

namespace {

struct EncodeCase {
  const char *name;
  std::string in;
  std::string out;
};
// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of the struct.
// Without it a failing row would be printed as the raw bytes of the object.
void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

class PercentEncode : public testing::TestWithParam<EncodeCase> {};

TEST_P(PercentEncode, EncodesAllButUnreserved) {
  const std::string encoded = signin::percent_encode_component(GetParam().in);
  EXPECT_EQ(encoded, GetParam().out);
  // A byte grows to at most three characters, "%XX".
  EXPECT_LE(encoded.size(), GetParam().in.size() * 3);
}

// Encoding goes byte by byte, so the two-byte letter C3 A9 becomes "%C3%A9". A plus must turn into
// "%2B", because the decoder reads a bare plus as a space.
INSTANTIATE_TEST_SUITE_P(
    Table, PercentEncode,
    testing::Values(EncodeCase{"empty", "", ""},
                    EncodeCase{"unreserved", "AZaz09-._~", "AZaz09-._~"},
                    EncodeCase{"reserved", ":/?=&%", "%3A%2F%3F%3D%26%25"},
                    EncodeCase{"space_newline_plus", " \n+", "%20%0A%2B"},
                    EncodeCase{"two_byte_letter", "\xC3\xA9", "%C3%A9"},
                    EncodeCase{"nul_and_ff", std::string("\0\xFF", 2), "%00%FF"},
                    EncodeCase{"redirect_uri", "http://127.0.0.1:5/auth/callback",
                               "http%3A%2F%2F127.0.0.1%3A5%2Fauth%2Fcallback"}),
    [](const auto &info) { return std::string(info.param.name); });

struct DecodeCase {
  const char *name;
  std::string in;
  // nullopt means that the whole value is rejected, which differs from an empty string, the valid
  // result for empty input.
  std::optional<std::string> out;
};
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class PercentDecode : public testing::TestWithParam<DecodeCase> {};

TEST_P(PercentDecode, DecodesOrRejects) {
  EXPECT_EQ(signin::percent_decode_query_value(GetParam().in), GetParam().out);
}

// Rejected are broken escapes and also well-formed ones whose bytes are not valid UTF-8: C0 AF is
// an overlong "/", and ED A0 80 encodes the surrogate U+D800. "%2541" is decoded in one pass:
// "%25" gives "%", then "41" is copied, so the result is "%41" and not "A".
INSTANTIATE_TEST_SUITE_P(
    Table, PercentDecode,
    testing::Values(DecodeCase{"empty", "", ""}, DecodeCase{"plain", "abc123", "abc123"},
                    DecodeCase{"plus_is_space", "a+b", "a b"},
                    DecodeCase{"escaped_space", "a%20b", "a b"},
                    DecodeCase{"escaped_plus_stays_plus", "a%2Bb", "a+b"},
                    DecodeCase{"lower_case_hex", "%c3%a9", "\xC3\xA9"},
                    DecodeCase{"upper_case_hex", "%C3%A9", "\xC3\xA9"},
                    DecodeCase{"raw_utf8_copied", "\xD0\x96", "\xD0\x96"},
                    DecodeCase{"escaped_nul", "%00", std::string(1, '\0')},
                    DecodeCase{"bad_hex", "%G1", std::nullopt},
                    DecodeCase{"bad_second_digit", "%1G", std::nullopt},
                    DecodeCase{"percent_at_end", "abc%", std::nullopt},
                    DecodeCase{"percent_and_one_char", "abc%4", std::nullopt},
                    DecodeCase{"incomplete_three_byte", "%E2%82", std::nullopt},
                    DecodeCase{"lone_continuation", "%80", std::nullopt},
                    DecodeCase{"overlong_slash", "%C0%AF", std::nullopt},
                    DecodeCase{"escaped_surrogate", "%ED%A0%80", std::nullopt},
                    DecodeCase{"escaped_percent_not_decoded_twice", "%2541", "%41"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PercentCoding, DecodingUndoesEncoding) {
  // The inputs cover what could get lost on the way: a space next to a plus, URL delimiters, and
  // letters of two and three bytes.
  const std::string inputs[] = {"", "token with spaces+plus", "http://127.0.0.1:1/a?b=c&d",
                                "\xD0\x92\xD1\x85\xD0\xBE\xD0\xB4 \xE2\x80\xA6"};
  for (const std::string &in : inputs)
    EXPECT_EQ(signin::percent_decode_query_value(signin::percent_encode_component(in)), in);
}

struct ControlCase {
  const char *name;
  std::string in;
  bool clean;
};
void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.name; }

class ControlChars : public testing::TestWithParam<ControlCase> {};

TEST_P(ControlChars, FindsC0DelAndC1) {
  EXPECT_EQ(signin::has_no_control_chars(GetParam().in), GetParam().clean);
}

// The C1 controls U+0080 to U+009F are C2 80 to C2 9F in UTF-8, so C2 A0 is the first pair allowed
// again. The last row ends in D1 8F: 8F lies in the same range, but after another lead byte it is
// part of a letter, so the trailing byte alone cannot decide.
INSTANTIATE_TEST_SUITE_P(
    Table, ControlChars,
    testing::Values(
        ControlCase{"empty", "", true}, ControlCase{"plain", "abc XYZ~", true},
        ControlCase{"nul", std::string("a\0b", 3), false}, ControlCase{"tab", "a\tb", false},
        ControlCase{"lf_at_end", "ab\n", false}, ControlCase{"cr_at_start", "\rab", false},
        ControlCase{"unit_separator", "\x1F", false}, ControlCase{"del", "\x7F", false},
        ControlCase{"c1_first", "\xC2\x80", false}, ControlCase{"c1_nel", "\xC2\x85", false},
        ControlCase{"c1_last", "\xC2\x9F", false}, ControlCase{"nbsp_allowed", "\xC2\xA0", true},
        ControlCase{"cyrillic_allowed", "\xD0\x96\xD1\x8F", true}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
