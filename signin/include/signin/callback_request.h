#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Judging the one request the browser sends to the loopback callback server. Only the request
// line is looked at.
namespace signin {

inline constexpr std::string_view LOOPBACK_CALLBACK_PATH = "/auth/callback";
inline constexpr std::size_t MAX_TOKEN_BYTES = 512;
inline constexpr std::size_t REQUEST_HEAD_LIMIT = 8192;

// True once the bytes read so far are enough to judge the request.
bool request_head_complete(std::string_view received);

// The first line of the received bytes, lossily decoded, without its CR LF.
std::string request_line_of(std::string_view received);

struct RequestLine {
  std::string method;
  std::string target;
};

// Method and target are the first two pieces between runs of white space; fewer than two
// pieces give nothing.
std::optional<RequestLine> parse_request_line(std::string_view line);

struct Target {
  std::string_view path;
  std::string_view query;
};

Target split_target(std::string_view target);

// The first "token" pair of the query, decoded, checked and trimmed; nothing when unusable.
std::optional<std::string> token_from_query(std::string_view query);

struct CallbackRequest {
  enum class Kind { not_callback, no_token, token };
  Kind kind = Kind::not_callback;
  std::string token; // set for Kind::token
};

CallbackRequest judge_callback_request(std::string_view received);

} // namespace signin
