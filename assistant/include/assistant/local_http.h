#pragma once
// A small HTTP/1.1 client for servers on 127.0.0.1 (the bridge, local model servers). One
// request per connection, no redirects, no proxy, no TLS; the reply is read until the server
// closes the connection. The request bytes are fixed: the bridge and its tests rely on them.
#include "assistant/result.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace assistant {

inline constexpr std::chrono::milliseconds kLocalConnectTimeout{500};
inline constexpr unsigned kLocalWriteTimeoutSeconds = 10;
// Besides the per-step time-outs, the request and the whole reply must pass within this many
// times the caller's read time-out (after the connect's own 500 ms), so that a peer that
// trickles cannot hold a call.
inline constexpr unsigned kLocalExchangeDeadlineFactor = 2;
// Replies that pass here are small (health answers, model lists, one chat answer); anything
// larger is refused rather than held in memory.
inline constexpr std::size_t kMaxLocalHttpResponse = std::size_t{64} << 20;

struct LocalHttpResponse {
  std::uint16_t status = 0;
  std::string body; // after chunked decoding; invalid UTF-8 replaced by U+FFFD
};

class LocalConnection;

// Sends one request to 127.0.0.1:port and reads the whole reply. The read time-out applies to
// every single read, and the whole exchange ends within kLocalExchangeDeadlineFactor times it.
// Any status is a result; only transport and framing faults are errors. Time-outs give the
// system's text for them.
Result<LocalHttpResponse> local_http_request(std::uint16_t port, std::string_view method,
                                             std::string_view path,
                                             std::optional<std::string_view> body,
                                             unsigned read_timeout_seconds,
                                             std::optional<std::string_view> token);

// The same exchange on a connection the caller has opened (and checked) itself.
Result<LocalHttpResponse> local_http_exchange(LocalConnection& connection, std::uint16_t port,
                                              std::string_view method, std::string_view path,
                                              std::optional<std::string_view> body,
                                              unsigned read_timeout_seconds,
                                              std::optional<std::string_view> token);

// The exact request text local_http_request writes.
std::string build_local_http_request(std::uint16_t port, std::string_view method,
                                     std::string_view path, std::optional<std::string_view> body,
                                     std::optional<std::string_view> token);

// Splits a complete reply into status and body. Errors: "bad response", "bad status", and
// those of decode_chunked_body.
Result<LocalHttpResponse> parse_local_http_response(std::string_view raw);

// Decodes a chunked body into its raw bytes. Errors: "bad chunk", "bad chunk size",
// "truncated chunk".
Result<std::string> decode_chunked_body(std::string_view body);

// The second white-space-separated word of a status line (or a whole head) as a decimal
// number of at most 16 bits, "+" allowed in front.
std::optional<std::uint16_t> parse_http_status(std::string_view head);

// A blocking TCP connection to 127.0.0.1, close-on-exec, closed by its destructor. For callers
// that write their own request and read the reply as it arrives (the streamed question).
class LocalConnection {
public:
  // Connects within the time-out; "connection timed out" when it passes first, otherwise the
  // system's error text.
  static Result<LocalConnection> open(std::uint16_t port,
                                      std::chrono::milliseconds timeout = kLocalConnectTimeout);

  LocalConnection(LocalConnection&& other) noexcept;
  LocalConnection& operator=(LocalConnection&& other) noexcept;
  LocalConnection(const LocalConnection&) = delete;
  LocalConnection& operator=(const LocalConnection&) = delete;
  ~LocalConnection();

  // Per-read and per-write time-outs in whole seconds (0 means none). Failures are ignored.
  void set_timeouts(unsigned read_timeout_seconds, unsigned write_timeout_seconds);
  // A point after which every read and write fails as a time-out would.
  void set_deadline(std::chrono::steady_clock::time_point deadline) { deadline_ = deadline; }

  // Errors are the system's texts; a time-out or the deadline gives that of EAGAIN.
  Result<void> write_all(std::string_view bytes);
  // One read of at most size bytes; 0 at the end of input. A time-out is an error.
  Result<std::size_t> read_some(char* buffer, std::size_t size);

  int fd() const { return fd_; }

private:
  explicit LocalConnection(int fd) : fd_(fd) {}
  // Waits until the socket is ready for events, within the step's time-out and the deadline.
  Result<void> wait_ready(short events, unsigned step_timeout_seconds);

  int fd_ = -1;
  unsigned read_timeout_seconds_ = 0;
  unsigned write_timeout_seconds_ = 0;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
};

// Reads a connection line by line through a fixed buffer, so each line is handled as soon as
// it arrives.
class LocalLineReader {
public:
  explicit LocalLineReader(LocalConnection& connection, std::size_t buffer_size = 8192,
                           std::size_t max_line = kMaxLocalHttpResponse);

  // The next line with its line feed (the last line of the input may have none); empty text
  // at the end of input. A line longer than max_line is an error.
  Result<std::string> read_line();

  // What is buffered and not yet returned, then the rest of the input up to max_bytes. A read
  // error ends the reading and keeps what was read.
  std::string read_rest(std::size_t max_bytes = kMaxLocalHttpResponse);

private:
  bool fill(std::string* error);

  LocalConnection& connection_;
  std::string buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::size_t max_line_;
  bool eof_ = false;
};

} // namespace assistant
