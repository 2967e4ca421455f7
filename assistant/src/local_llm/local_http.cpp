#include "assistant/local_http.h"

#include "assistant/text.h"
#include "fd.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace assistant {
namespace {

using detail::UniqueFd;

constexpr std::string_view kHeadEnd = "\r\n\r\n";

// The figure is written out in the text, so it has to be changed together with
// kMaxLocalHttpResponse.
std::string too_large() {
  return "response larger than 64 MiB";
}

// A time-out of a read or a write reports as the socket's own time-out does.
std::string timed_out() {
  return system_error_text(EAGAIN);
}

// Reads an unsigned number in the given base, with an optional "+" in front and nothing else.
template <class T> std::optional<T> parse_unsigned(std::string_view s, unsigned base) {
  // One plus sign is dropped, so "+200" gives 200, while "+" alone and "++2" give nullopt.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  T value = 0;
  for (char ch : s) {
    unsigned digit;
    if (ch >= '0' && ch <= '9')
      digit = static_cast<unsigned>(ch - '0');
    else if (base == 16 && ch >= 'a' && ch <= 'f')
      digit = static_cast<unsigned>(ch - 'a' + 10);
    else if (base == 16 && ch >= 'A' && ch <= 'F')
      digit = static_cast<unsigned>(ch - 'A' + 10);
    else
      return std::nullopt;
    if (digit >= base) return std::nullopt;
    // Tests for overflow before it can happen. For 16 bits and "65536", value is 6553 and the
    // digit 6: (65535 - 6) / 10 is 6552, so the number is refused; "65535" passes with 6553
    // against 6553.
    if (value > (static_cast<T>(~T{0}) - digit) / base) return std::nullopt;
    value = static_cast<T>(value * base + digit);
  }
  return value;
}

// Changes ASCII letters only and ignores the locale, so bytes of UTF-8 characters stay intact.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

} // namespace

// Takes the second word, so "HTTP/1.1 200 OK" gives 200. Both a single status line and a whole
// head will do, as later words are ignored.
std::optional<std::uint16_t> parse_http_status(std::string_view head) {
  const std::string text = text::utf8_lossy(head);
  const auto words = text::split_white_space(text);
  if (words.size() < 2) return std::nullopt;
  return parse_unsigned<std::uint16_t>(words[1], 10);
}

// Without a body the request still carries "Content-Length: 0"; without a token the token header
// is left out.
std::string build_local_http_request(std::uint16_t port, std::string_view method,
                                     std::string_view path, std::optional<std::string_view> body,
                                     std::optional<std::string_view> token) {
  const std::string_view payload = body.value_or(std::string_view{});
  std::string r;
  r.reserve(200 + payload.size());
  r.append(method).append(" ").append(path).append(" HTTP/1.1\r\n");
  r.append("Host: 127.0.0.1:").append(std::to_string(port)).append("\r\n");
  r.append("Accept: application/json\r\n");
  r.append("Content-Type: application/json; charset=utf-8\r\n");
  if (token) r.append("X-Tovrin-Token: ").append(*token).append("\r\n");
  r.append("Content-Length: ").append(std::to_string(payload.size())).append("\r\n");
  r.append("Connection: close\r\n\r\n");
  r.append(payload);
  return r;
}

// Each round takes a size line, that many bytes and the line end after them:
// "3\r\nabc\r\n0\r\n\r\n" gives "abc". Only a chunk of size 0 ends the body well; input that stops
// earlier is an error, never a shortened result.
Result<std::string> decode_chunked_body(std::string_view rest) {
  std::string out;
  for (;;) {
    if (rest.size() < 2) return error("bad chunk");
    const std::size_t eol = rest.find("\r\n");
    if (eol == std::string_view::npos) return error("bad chunk");
    const std::string line = text::utf8_lossy(rest.substr(0, eol));
    std::string_view size_text = line;
    // Drops a chunk extension: "1a;x=1" is read as hexadecimal 1a, which is 26.
    size_text = size_text.substr(0, size_text.find(';'));
    const auto size = parse_unsigned<std::uint64_t>(text::trim_white_space(size_text), 16);
    if (!size) return error("bad chunk size");
    rest.remove_prefix(eol + 2);
    if (*size == 0) return out; // trailers and anything after them are not needed
    // Compared in 64 bits before the casts below, so a huge size cannot be cut down to a small
    // one.
    if (rest.size() < *size) return error("truncated chunk");
    out.append(rest.substr(0, static_cast<std::size_t>(*size)));
    rest.remove_prefix(static_cast<std::size_t>(*size));
    if (rest.size() >= 2 && rest.substr(0, 2) == "\r\n") rest.remove_prefix(2);
  }
}

Result<LocalHttpResponse> parse_local_http_response(std::string_view raw) {
  const std::size_t head_end = raw.find(kHeadEnd);
  if (raw.size() < 4 || head_end == std::string_view::npos) return error("bad response");
  const std::string head = text::utf8_lossy(raw.substr(0, head_end));
  const auto status = parse_http_status(head);
  if (!status) return error("bad status");
  std::string_view body = raw.substr(head_end + kHeadEnd.size());
  LocalHttpResponse response;
  response.status = *status;
  // The end of the connection marks the end of the body; Content-Length is not needed.
  if (ascii_lower(head).find("transfer-encoding: chunked") != std::string::npos) {
    auto decoded = decode_chunked_body(body);
    if (!decoded) return error(decoded.error());
    // The bytes are repaired only after the chunks are joined, because a chunk border may fall
    // inside a UTF-8 character.
    response.body = text::utf8_lossy(decoded.value());
  } else {
    response.body = text::utf8_lossy(body);
  }
  return response;
}

Result<LocalConnection> LocalConnection::open(std::uint16_t port,
                                              std::chrono::milliseconds timeout) {
  // Non-blocking, so that connect returns at once and the wait can be limited by poll. UniqueFd
  // closes the socket on each early return.
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return error(system_error_text(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS) return error(system_error_text(errno));
    // Fixed once before the loop, so interrupted polls do not lengthen the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return error("connection timed out");
      pollfd p{fd.get(), POLLOUT, 0};
      const int n = ::poll(&p, 1, static_cast<int>(left.count()));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return error(system_error_text(errno));
      if (n == 0) return error("connection timed out");
      break;
    }
    // Becoming writable says only that the attempt is over; SO_ERROR tells whether it succeeded.
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err != 0) return error(system_error_text(err));
  }
  // Back to blocking mode, because the socket's send and receive time-outs have no effect on a
  // non-blocking one.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
    return error(system_error_text(errno));
  return LocalConnection(fd.release());
}

// The source is left with -1, which its destructor skips, so the descriptor is closed once.
LocalConnection::LocalConnection(LocalConnection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), read_timeout_seconds_(other.read_timeout_seconds_),
      write_timeout_seconds_(other.write_timeout_seconds_), deadline_(other.deadline_) {}

LocalConnection& LocalConnection::operator=(LocalConnection&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    read_timeout_seconds_ = other.read_timeout_seconds_;
    write_timeout_seconds_ = other.write_timeout_seconds_;
    deadline_ = other.deadline_;
  }
  return *this;
}

LocalConnection::~LocalConnection() {
  if (fd_ >= 0) ::close(fd_);
}

// The values are kept for wait_ready and also given to the socket, so they hold with and without a
// deadline. Zero means no limit per step in both cases.
void LocalConnection::set_timeouts(unsigned read_timeout_seconds, unsigned write_timeout_seconds) {
  read_timeout_seconds_ = read_timeout_seconds;
  write_timeout_seconds_ = write_timeout_seconds;
  timeval rcv{static_cast<time_t>(read_timeout_seconds), 0};
  timeval snd{static_cast<time_t>(write_timeout_seconds), 0};
  (void)::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &rcv, sizeof rcv);
  (void)::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &snd, sizeof snd);
}

Result<void> LocalConnection::wait_ready(short events, unsigned step_timeout_seconds) {
  // Without a deadline the socket's own time-outs do the work.
  if (!deadline_) return {};
  for (;;) {
    // Rounded up, so the last fraction of a millisecond becomes a wait of 1 and the time-out is
    // not reported early.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now());
    if (left.count() <= 0) return error(timed_out());
    long long wait = left.count();
    // The shorter limit wins: with 90000 ms to the deadline and a step of 30 seconds, poll waits
    // 30000 ms.
    if (step_timeout_seconds > 0) wait = std::min<long long>(wait, step_timeout_seconds * 1000LL);
    pollfd p{fd_, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(wait, 1 << 30)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return error(system_error_text(errno));
    if (n == 0) return error(timed_out());
    // An error or a hang-up also counts as ready; the send or recv that follows reports it.
    return {};
  }
}

Result<void> LocalConnection::write_all(std::string_view bytes) {
  // With a deadline, each send takes only what fits now, so that no single call outlives it.
  const int flags = MSG_NOSIGNAL | (deadline_ ? MSG_DONTWAIT : 0);
  while (!bytes.empty()) {
    if (auto ready = wait_ready(POLLOUT, write_timeout_seconds_); !ready) return ready;
    // MSG_NOSIGNAL: a peer that has gone must give an error, not SIGPIPE.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), flags);
    if (n < 0) {
      // With a deadline, EAGAIN only means "not now" and leads back to the wait. Without one it
      // means that the socket's time-out ran out, which is an error.
      if (errno == EINTR || (deadline_ && (errno == EAGAIN || errno == EWOULDBLOCK))) continue;
      return error(system_error_text(errno));
    }
    // send may take only part of the bytes, so the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// A result of 0 means that the peer has closed its side; the callers treat it as the end of input.
Result<std::size_t> LocalConnection::read_some(char* buffer, std::size_t size) {
  const int flags = deadline_ ? MSG_DONTWAIT : 0;
  for (;;) {
    if (auto ready = wait_ready(POLLIN, read_timeout_seconds_); !ready) return error(ready.error());
    const ssize_t n = ::recv(fd_, buffer, size, flags);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR || (deadline_ && (errno == EAGAIN || errno == EWOULDBLOCK))) continue;
    return error(system_error_text(errno));
  }
}

Result<LocalHttpResponse> local_http_exchange(LocalConnection& conn, std::uint16_t port,
                                              std::string_view method, std::string_view path,
                                              std::optional<std::string_view> body,
                                              unsigned read_timeout_seconds,
                                              std::optional<std::string_view> token) {
  conn.set_timeouts(read_timeout_seconds, kLocalWriteTimeoutSeconds);
  // The time-out alone starts again with each piece, so a peer that trickles bytes could hold the
  // call for long; the deadline limits the whole exchange. A time-out of 0 sets no deadline.
  if (read_timeout_seconds > 0)
    conn.set_deadline(
        std::chrono::steady_clock::now() +
        std::chrono::seconds(std::uint64_t{kLocalExchangeDeadlineFactor} * read_timeout_seconds));
  auto written = conn.write_all(build_local_http_request(port, method, path, body, token));
  if (!written) return error(written.error());
  std::string raw;
  char buf[16384];
  for (;;) {
    auto n = conn.read_some(buf, sizeof buf);
    if (!n) return error(n.error());
    if (n.value() == 0) break;
    // Checked before appending, so raw never grows past the limit.
    if (raw.size() + n.value() > kMaxLocalHttpResponse) return error(too_large());
    raw.append(buf, n.value());
  }
  return parse_local_http_response(raw);
}

// Opens a connection for this one request. A caller that must check the peer before sending opens
// its own and calls local_http_exchange, as ask_bridge_once does.
Result<LocalHttpResponse> local_http_request(std::uint16_t port, std::string_view method,
                                             std::string_view path,
                                             std::optional<std::string_view> body,
                                             unsigned read_timeout_seconds,
                                             std::optional<std::string_view> token) {
  auto connection = LocalConnection::open(port);
  if (!connection) return error(connection.error());
  return local_http_exchange(connection.value(), port, method, path, body, read_timeout_seconds,
                             token);
}

// The buffer holds at least one byte, because a read of size 0 would return 0 and look like the
// end of input.
LocalLineReader::LocalLineReader(LocalConnection& connection, std::size_t buffer_size,
                                 std::size_t max_line)
    : connection_(connection), buffer_(buffer_size == 0 ? 1 : buffer_size, '\0'),
      max_line_(max_line) {}

// Call only when the buffer is used up, since its content is discarded. On false, a non-empty err
// means a failed read and an empty one the end of input, which is remembered so that the socket is
// not read again.
bool LocalLineReader::fill(std::string* err) {
  begin_ = end_ = 0;
  if (eof_) return false;
  auto n = connection_.read_some(buffer_.data(), buffer_.size());
  if (!n) {
    *err = n.error();
    return false;
  }
  if (n.value() == 0) {
    eof_ = true;
    return false;
  }
  end_ = n.value();
  return true;
}

// Returns the line with its line feed. If the reads bring "ab" and then "c\nd", the first call
// returns "abc\n" and "d" stays buffered for the next.
Result<std::string> LocalLineReader::read_line() {
  std::string line;
  for (;;) {
    if (begin_ == end_) {
      std::string err;
      if (!fill(&err)) {
        if (!err.empty()) return error(err);
        return line; // end of input: the unterminated rest, or nothing
      }
    }
    const std::string_view avail(buffer_.data() + begin_, end_ - begin_);
    const std::size_t lf = avail.find('\n');
    const std::size_t take = lf == std::string_view::npos ? avail.size() : lf + 1;
    // The limit counts the line feed too and is tested before the text is added.
    if (line.size() + take > max_line_) return error("line longer than the limit");
    line.append(avail.substr(0, take));
    begin_ += take;
    if (lf != std::string_view::npos) return line;
  }
}

// Starts with the bytes that read_line left in the buffer, then reads on up to max_bytes. A read
// error is not reported: the caller gets what had arrived by then.
std::string LocalLineReader::read_rest(std::size_t max_bytes) {
  std::string out(buffer_.data() + begin_, end_ - begin_);
  begin_ = end_ = 0;
  if (out.size() > max_bytes) out.resize(max_bytes);
  std::string err;
  while (out.size() < max_bytes && fill(&err)) {
    out.append(buffer_.data(), std::min(end_, max_bytes - out.size()));
    begin_ = end_ = 0;
  }
  return out;
}

} // namespace assistant
