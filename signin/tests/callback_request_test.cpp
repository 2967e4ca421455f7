/*
 * Checks the parsing of a callback request, first step by step and then as a whole. The early
 * tests cover the end of the head, the cut at the first line, the split into method and target,
 * and the split at the question mark. JudgeCallback then feeds complete raw requests through
 * judge_callback_request, with one table for each verdict, so its cases also depend on the order
 * in which the steps run.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <optional>
#include <string>

#include "signin/callback_request.h"

namespace {

using signin::CallbackRequest;
using Kind = CallbackRequest::Kind;

TEST(RequestHead, CompleteAtFirstCrLfOrLimit) {
  EXPECT_FALSE(signin::request_head_complete(""));
  // A bare LF does not complete the head, although request_line_of does cut there. Such a request
  // is judged once the limit, the end of input or the time budget stops the reading.
  EXPECT_FALSE(signin::request_head_complete("GET / HTTP/1.1\n"));
  EXPECT_FALSE(signin::request_head_complete("GET / HTTP/1.1\r"));
  EXPECT_TRUE(signin::request_head_complete("GET / HTTP/1.1\r\n"));
  // The position of the CRLF does not matter; here the request line is simply empty.
  EXPECT_TRUE(signin::request_head_complete("\r\nGET"));
  // The two sizes pin the limit from both sides: 8191 bytes without a CRLF ask for more, 8192 stop
  // the reading.
  EXPECT_FALSE(signin::request_head_complete(std::string(8191, 'a')));
  EXPECT_TRUE(signin::request_head_complete(std::string(8192, 'a')));
}

struct LineCase {
  const char *name;
  std::string received;
  std::string line;
};
// Lets GoogleTest show the case name in failures instead of the raw bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class RequestLineOf : public testing::TestWithParam<LineCase> {};

TEST_P(RequestLineOf, CutsAtFirstLf) {
  EXPECT_EQ(signin::request_line_of(GetParam().received), GetParam().line);
}

// In "only_one_cr_removed" the LF is at index 7; one CR before it is dropped, which leaves six
// bytes including the first CR. Without any LF the text comes back whole, so a line cut off by a
// timeout is still usable.
INSTANTIATE_TEST_SUITE_P(
    Table, RequestLineOf,
    testing::Values(LineCase{"empty", "", ""},
                    LineCase{"crlf", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", "GET / HTTP/1.1"},
                    LineCase{"bare_lf", "GET / HTTP/1.1\nHost: x", "GET / HTTP/1.1"},
                    LineCase{"no_lf", "GET /auth/callback?token=ab", "GET /auth/callback?token=ab"},
                    LineCase{"only_one_cr_removed", "GET /\r\r\nx", "GET /\r"},
                    LineCase{"invalid_utf8_replaced", "GET /\xFF\r\n", "GET /\xEF\xBF\xBD"}),
    [](const auto &info) { return std::string(info.param.name); });

struct ParseCase {
  const char *name;
  std::string line;
  // No value means that parsing must fail; the target is then not compared.
  std::optional<std::string> method;
  std::string target;
};
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseRequestLine : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseRequestLine, SplitsAtWhiteSpaceRuns) {
  const auto parsed = signin::parse_request_line(GetParam().line);
  // Has to be an ASSERT: if parsing succeeded where failure was expected, going on would
  // dereference an empty optional.
  ASSERT_EQ(parsed.has_value(), GetParam().method.has_value());
  if (parsed) {
    EXPECT_EQ(parsed->method, *GetParam().method);
    EXPECT_EQ(parsed->target, GetParam().target);
  }
}

// Separators are recognised by code point, not by byte, so the two-byte no-break space and the
// three-byte ideographic space split the line just as a space or tab does. Fewer than two pieces
// is a failure, but a missing version is not.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseRequestLine,
    testing::Values(ParseCase{"normal", "GET /a HTTP/1.1", "GET", "/a"},
                    ParseCase{"no_version", "GET /a", "GET", "/a"},
                    ParseCase{"extra_pieces_ignored", "GET /a HTTP/1.1 junk", "GET", "/a"},
                    ParseCase{"leading_and_runs", "  GET \t  /a  ", "GET", "/a"},
                    ParseCase{"nbsp_separates", "GET\xC2\xA0/a", "GET", "/a"},
                    ParseCase{"ideographic_space_separates", "GET\xE3\x80\x80/a", "GET", "/a"},
                    ParseCase{"one_piece", "GET", std::nullopt, ""},
                    ParseCase{"blank", "   ", std::nullopt, ""},
                    ParseCase{"empty", "", std::nullopt, ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SplitTarget, PathBeforeFirstQuestionMark) {
  // The parts are views into the argument. A string literal lives for the whole program, so they
  // remain valid after the call.
  auto t = signin::split_target("/auth/callback?token=a?b");
  EXPECT_EQ(t.path, "/auth/callback");
  // Only the first question mark splits; a later one belongs to the query.
  EXPECT_EQ(t.query, "token=a?b");
  t = signin::split_target("/auth/callback");
  EXPECT_EQ(t.path, "/auth/callback");
  // A target without a question mark gives the same empty query as one that ends in it, so the two
  // cannot be told apart afterwards.
  EXPECT_EQ(t.query, "");
  t = signin::split_target("?x");
  EXPECT_EQ(t.path, "");
  EXPECT_EQ(t.query, "x");
}

// Every case goes through the whole judgement, from the received bytes on.
struct JudgeCase {
  const char *name;
  std::string received;
  Kind kind;
  std::string token;
};
void PrintTo(const JudgeCase& c, std::ostream* os) { *os << c.name; }

class JudgeCallback : public testing::TestWithParam<JudgeCase> {};

TEST_P(JudgeCallback, FindsTheToken) {
  const CallbackRequest r = signin::judge_callback_request(GetParam().received);
  EXPECT_EQ(r.kind, GetParam().kind);
  // Compared for every verdict, so a refused request must not carry remains of its token.
  EXPECT_EQ(r.token, GetParam().token);
}

// Adds a version and a header, so each target also passes through the cut at the first CRLF.
std::string get(const std::string &target) {
  return "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n";
}

// The longest token that is accepted; the tables add one character to it to cross the limit.
const std::string T512(512, 'a');

// Keys are compared as they arrive, so "%74oken" is not "token" and the later "y" is taken. Values
// are decoded and then trimmed: "%20%20abc+" becomes "abc", while the spaces inside "a b c" stay.
// A raw FF byte is accepted because it has turned into U+FFFD before the query is looked at.
INSTANTIATE_TEST_SUITE_P(
    Tokens, JudgeCallback,
    testing::Values(
        JudgeCase{"plain_token", get("/auth/callback?token=Abc123"), Kind::token, "Abc123"},
        JudgeCase{"earlier_params_skipped", get("/auth/callback?state=1&x&token=t1"), Kind::token,
                  "t1"},
        JudgeCase{"escaped_space_and_plus", get("/auth/callback?token=a%20b+c"), Kind::token,
                  "a b c"},
        JudgeCase{"escaped_spaces_trimmed", get("/auth/callback?token=%20%20abc+"), Kind::token,
                  "abc"},
        JudgeCase{"nbsp_trimmed", get("/auth/callback?token=%C2%A0abc"), Kind::token, "abc"},
        JudgeCase{"cyrillic", get("/auth/callback?token=%D0%96"), Kind::token, "\xD0\x96"},
        JudgeCase{"raw_invalid_byte_becomes_replacement", get("/auth/callback?token=a\xFF"),
                  Kind::token, "a\xEF\xBF\xBD"},
        JudgeCase{"exactly_512", get("/auth/callback?token=" + T512), Kind::token, T512},
        JudgeCase{"first_token_wins", get("/auth/callback?token=one&token=two"), Kind::token,
                  "one"},
        JudgeCase{"key_not_decoded", get("/auth/callback?%74oken=x&token=y"), Kind::token, "y"},
        JudgeCase{"value_may_hold_equals", get("/auth/callback?token=a=b"), Kind::token, "a=b"},
        JudgeCase{"lf_request_line", "GET /auth/callback?token=z HTTP/1.1\n", Kind::token, "z"},
        JudgeCase{"unfinished_line", "GET /auth/callback?token=par", Kind::token, "par"}),
    [](const auto &info) { return std::string(info.param.name); });

// Several cases rest on the checks running before the trim. An escaped tab at the end or CR at the
// start would be trimmed away as white space, but counts as a control character first. C2 85 is
// U+0085, which is both, and is refused for the same reason. In "513_even_if_trim_shortens" the
// final plus decodes to a space, the 513th byte, so the value is too long although its trimmed
// form would fit.
INSTANTIATE_TEST_SUITE_P(
    NoToken, JudgeCallback,
    testing::Values(
        JudgeCase{"no_query", get("/auth/callback"), Kind::no_token, ""},
        JudgeCase{"empty_query", get("/auth/callback?"), Kind::no_token, ""},
        JudgeCase{"other_keys_only", get("/auth/callback?code=1&state=2"), Kind::no_token, ""},
        JudgeCase{"key_case_matters", get("/auth/callback?Token=x"), Kind::no_token, ""},
        JudgeCase{"token_without_equals", get("/auth/callback?token"), Kind::no_token, ""},
        JudgeCase{"empty_value", get("/auth/callback?token="), Kind::no_token, ""},
        JudgeCase{"empty_first_beats_second", get("/auth/callback?token=&token=x"), Kind::no_token,
                  ""},
        JudgeCase{"only_spaces", get("/auth/callback?token=+%20+"), Kind::no_token, ""},
        JudgeCase{"escaped_lf_inside", get("/auth/callback?token=a%0Ab"), Kind::no_token, ""},
        JudgeCase{"escaped_tab_at_end", get("/auth/callback?token=ab%09"), Kind::no_token, ""},
        JudgeCase{"escaped_cr_at_start", get("/auth/callback?token=%0Dab"), Kind::no_token, ""},
        JudgeCase{"escaped_c1", get("/auth/callback?token=a%C2%85"), Kind::no_token, ""},
        JudgeCase{"escaped_del", get("/auth/callback?token=a%7F"), Kind::no_token, ""},
        JudgeCase{"bad_escape", get("/auth/callback?token=a%G1"), Kind::no_token, ""},
        JudgeCase{"percent_and_one_char_at_end", get("/auth/callback?token=ab%4"), Kind::no_token,
                  ""},
        JudgeCase{"incomplete_escaped_utf8", get("/auth/callback?token=a%E2%82"), Kind::no_token,
                  ""},
        JudgeCase{"513_bytes", get("/auth/callback?token=" + T512 + "b"), Kind::no_token, ""},
        JudgeCase{"513_even_if_trim_shortens", get("/auth/callback?token=" + T512 + "+"),
                  Kind::no_token, ""}),
    [](const auto &info) { return std::string(info.param.name); });

// Method and path must match byte for byte: no case folding, no decoding of "%63", no tolerance
// for a trailing slash. A "#" is not split off, so it stays in the path and spoils the match. A
// line with fewer than two pieces, or no input at all, ends in the same verdict, so the server
// answers it and goes on waiting. In the last case the second line would be a fitting callback,
// but only the first is read.
INSTANTIATE_TEST_SUITE_P(
    NotCallback, JudgeCallback,
    testing::Values(
        JudgeCase{"favicon", get("/favicon.ico"), Kind::not_callback, ""},
        JudgeCase{"root", get("/"), Kind::not_callback, ""},
        JudgeCase{"trailing_slash", get("/auth/callback/?token=x"), Kind::not_callback, ""},
        JudgeCase{"other_case", get("/Auth/Callback?token=x"), Kind::not_callback, ""},
        JudgeCase{"appended", get("/auth/callbackx?token=x"), Kind::not_callback, ""},
        JudgeCase{"path_not_decoded", get("/auth/%63allback?token=x"), Kind::not_callback, ""},
        JudgeCase{"fragment_is_part_of_path", get("/auth/callback#x"), Kind::not_callback, ""},
        JudgeCase{"post", "POST /auth/callback?token=x HTTP/1.1\r\n", Kind::not_callback, ""},
        JudgeCase{"lower_case_get", "get /auth/callback?token=x HTTP/1.1\r\n", Kind::not_callback,
                  ""},
        JudgeCase{"head", "HEAD /auth/callback?token=x HTTP/1.1\r\n", Kind::not_callback, ""},
        JudgeCase{"method_only", "GET\r\n", Kind::not_callback, ""},
        JudgeCase{"nothing_received", "", Kind::not_callback, ""},
        JudgeCase{"only_headers_line_counts",
                  "GET /x HTTP/1.1\r\nGET /auth/callback?token=x HTTP/1.1\r\n", Kind::not_callback,
                  ""}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
