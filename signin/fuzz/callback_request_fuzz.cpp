// Feeds arbitrary bytes to the callback request parsing and the percent coding, and checks the
// promises their callers rely on.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "signin/callback_request.h"
#include "signin/percent.h"
#include "framework/text.h"

namespace {

// Aborts so that the fuzzer records the input as a crash; unlike assert, it also works with NDEBUG
// defined.
void check(bool ok) {
  if (!ok)
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);

  const signin::CallbackRequest request = signin::judge_callback_request(input);
  // A token must be non-empty, bounded, valid UTF-8, free of control characters and already
  // trimmed; the other kinds must leave it empty.
  if (request.kind == signin::CallbackRequest::Kind::token) {
    const std::string &t = request.token;
    check(!t.empty() && t.size() <= signin::MAX_TOKEN_BYTES);
    check(framework::text::is_valid_utf8(t) && signin::has_no_control_chars(t));
    check(framework::text::trim_white_space(t) == t);
  } else {
    check(request.token.empty());
  }

  const std::string lossy = framework::text::utf8_lossy(input);
  check(framework::text::is_valid_utf8(lossy));
  check(framework::text::is_valid_utf8(signin::request_line_of(input)));
  if (framework::text::is_valid_utf8(input))
    check(lossy == input);

  // Decoding cannot grow the text: an escape shrinks from three bytes to one, and "+" stays one
  // byte.
  if (const auto decoded = signin::percent_decode_query_value(input)) {
    check(framework::text::is_valid_utf8(*decoded) && decoded->size() <= input.size());
  }

  const std::string encoded = signin::percent_encode_component(input);
  // The worst case is every byte escaped, so 4 bytes give at most 12.
  check(encoded.size() <= 3 * input.size());
  const auto round_trip = signin::percent_decode_query_value(encoded);
  // The encoder writes only well-formed escapes, so decoding may fail only when the original bytes
  // were not UTF-8.
  check(round_trip.has_value() == framework::text::is_valid_utf8(input));
  if (round_trip)
    check(*round_trip == input);
  return 0;
}
