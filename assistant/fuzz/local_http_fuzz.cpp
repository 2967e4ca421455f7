// Feeds arbitrary bytes to the reply parser and the chunk decoder, checking the properties
// their callers rely on.
#include "assistant/local_http.h"
#include "assistant/text.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);

  const auto response = assistant::parse_local_http_response(raw);
  if (response.ok()) {
    // Bodies reach callers as valid UTF-8, whatever arrived.
    if (!assistant::text::is_valid_utf8(response.value().body)) std::abort();
    if (raw.find("\r\n\r\n") == std::string_view::npos) std::abort();
  } else {
    const std::string& e = response.error();
    if (e != "bad response" && e != "bad status" && e != "bad chunk" && e != "bad chunk size" &&
        e != "truncated chunk")
      std::abort();
  }

  const auto decoded = assistant::decode_chunked_body(raw);
  // Decoding only ever drops framing: the output cannot outgrow the input.
  if (decoded.ok() && decoded.value().size() > raw.size()) std::abort();

  (void)assistant::parse_http_status(raw);
  return 0;
}
