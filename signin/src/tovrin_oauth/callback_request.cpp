/*
 * Turns the raw bytes of one HTTP request into a verdict: not the callback, a callback without a
 * usable token, or a callback with its token. judge_callback_request runs the chain: cut out the
 * first line, split it into method and target, split the target at the question mark, then take
 * the token from the query. Nothing here keeps state or does I/O, so request_head_complete can be
 * asked again each time the receive buffer grows.
 */
#include "signin/callback_request.h"

#include "signin/percent.h"
#include "framework/text.h"

namespace signin {

namespace text = framework::text;

bool request_head_complete(std::string_view received) {
  return received.size() >= REQUEST_HEAD_LIMIT || received.find("\r\n") != std::string_view::npos;
}

std::string request_line_of(std::string_view received) {
  // Decoding comes before the cut, so a raw byte FF in the target is already U+FFFD when
  // token_from_query checks for valid UTF-8, and it passes there.
  std::string line = text::utf8_lossy(received);
  const std::size_t lf = line.find('\n');
  if (lf == std::string::npos)
    return line;
  std::size_t end = lf;
  if (end > 0 && line[end - 1] == '\r')
    --end;
  line.resize(end);
  return line;
}

std::optional<RequestLine> parse_request_line(std::string_view line) {
  std::string pieces[2];
  int found = 0;
  std::size_t pos = 0;
  while (pos < line.size() && found < 2) {
    // Skip a run of white space, then take everything up to the next one.
    std::size_t next = pos;
    if (text::is_white_space(text::next_code_point(line, next))) {
      pos = next;
      continue;
    }
    const std::size_t start = pos;
    while (pos < line.size()) {
      next = pos;
      if (text::is_white_space(text::next_code_point(line, next)))
        break;
      pos = next;
    }
    // Two pieces are enough: the HTTP version and whatever follows are neither needed nor checked.
    pieces[found++] = std::string(line.substr(start, pos - start));
  }
  if (found < 2)
    return std::nullopt;
  return RequestLine{std::move(pieces[0]), std::move(pieces[1])};
}

Target split_target(std::string_view target) {
  const std::size_t q = target.find('?');
  if (q == std::string_view::npos)
    return {target, {}};
  return {target.substr(0, q), target.substr(q + 1)};
}

std::optional<std::string> token_from_query(std::string_view query) {
  std::optional<std::string_view> raw;
  std::size_t start = 0;
  for (;;) {
    const std::size_t amp = query.find('&', start);
    const std::string_view pair =
        query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    const std::size_t eq = pair.find('=');
    const std::string_view key = pair.substr(0, eq);
    if (key == "token") {
      raw = eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
      // The first "token" key decides, even when its value is empty: "token=&token=x" gives no
      // token.
      break;
    }
    if (amp == std::string_view::npos)
      break;
    start = amp + 1;
  }
  if (!raw)
    return std::nullopt;
  const std::optional<std::string> decoded = percent_decode_query_value(*raw);
  // Size and control characters are judged before trimming, so 512 letters plus a trailing "+" are
  // refused, and so is an escaped tab at the end.
  if (!decoded || decoded->size() > MAX_TOKEN_BYTES || !has_no_control_chars(*decoded))
    return std::nullopt;
  const std::string_view trimmed = text::trim_white_space(*decoded);
  if (trimmed.empty())
    return std::nullopt;
  return std::string(trimmed);
}

CallbackRequest judge_callback_request(std::string_view received) {
  const std::optional<RequestLine> line = parse_request_line(request_line_of(received));
  if (!line || line->method != "GET")
    return {};
  const Target target = split_target(line->target);
  if (target.path != LOOPBACK_CALLBACK_PATH)
    return {};
  std::optional<std::string> token = token_from_query(target.query);
  if (!token)
    return {CallbackRequest::Kind::no_token, {}};
  return {CallbackRequest::Kind::token, std::move(*token)};
}

} // namespace signin
