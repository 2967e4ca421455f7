/*
 * Serves an already listening socket one connection at a time until a callback arrives, the
 * overall wait runs out or the stale check says the login is no longer wanted. Each connection is
 * read up to its request line, judged by judge_callback_request, answered with a page and closed.
 * Unrelated requests keep the loop going, while a callback ends it with or without a token. The
 * overall deadline is looked at only between connections; reading and writing on a connection
 * share a separate budget.
 */
#include "signin/callback_server.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>

#include "signin/callback_request.h"
#include "signin/pages.h"

namespace signin {
namespace {

using Clock = std::chrono::steady_clock;

bool set_nonblocking(int fd, bool on) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0)
    return false;
  const int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return wanted == flags || ::fcntl(fd, F_SETFL, wanted) == 0;
}

void set_receive_timeout(int fd, std::chrono::milliseconds timeout) {
  timeval tv{};
  // The value is split into whole seconds and the rest in microseconds: 1500 ms becomes 1 s and
  // 500000 us.
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// Reads until the request line is in, the peer stops, or the connection's time is up. Each
// receive waits no longer than what is left of the connection's budget.
std::string read_request_head(int fd, Clock::time_point until) {
  std::string buffer;
  char chunk[REQUEST_HEAD_LIMIT];
  while (!request_head_complete(buffer)) {
    // Rounding up matters near the end: with 0.4 ms left, truncation would give 0 and end the read
    // early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0)
      break;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0)
      break;
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  // Whatever came in is returned even after a timeout or error, so an unfinished request line is
  // still judged.
  return buffer;
}

// Closing with unread input makes the kernel reset the connection, and a browser may then drop
// the page it was sent; take in what has already arrived first, without waiting.
void close_gently(UniqueFd &conn) {
  (void)::shutdown(conn.get(), SHUT_WR);
  char sink[4096];
  // The bound of 16 reads, 64 KiB at most, keeps a peer that goes on sending from holding the
  // server here.
  for (int i = 0; i < 16; ++i) {
    const ssize_t n = ::recv(conn.get(), sink, sizeof sink, MSG_DONTWAIT);
    if (n <= 0 && !(n < 0 && errno == EINTR))
      break;
  }
  conn.reset();
}

} // namespace

Result<std::string> run_login_callback_server(UniqueFd listener, const StaleCheck &is_stale,
                                              const ServerLimits &limits) {
  // A blocking accept would notice neither the deadline nor a cancel until somebody connected.
  if (!set_nonblocking(listener.get(), true))
    return error(io_error_text(errno));
  const Clock::time_point deadline = Clock::now() + limits.overall_wait;
  // Catches a login cancelled before the loop starts, so no connection is served for it.
  if (is_stale())
    return error("cancelled");

  for (;;) {
    if (Clock::now() >= deadline)
      return error("timeout");

    UniqueFd conn(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!conn) {
      const int err = errno;
      if (err == EINTR)
        continue;
      if (err == EAGAIN || err == EWOULDBLOCK) {
        std::this_thread::sleep_for(limits.idle_pause);
        if (is_stale())
          return error("cancelled");
        continue;
      }
      return error(io_error_text(err));
    }

    const Clock::time_point conn_until = Clock::now() + limits.connection_budget;
    (void)set_nonblocking(conn.get(), false);
    set_receive_timeout(conn.get(), limits.receive_timeout);

    const CallbackRequest request =
        judge_callback_request(read_request_head(conn.get(), conn_until));
    switch (request.kind) {
    case CallbackRequest::Kind::not_callback:
      write_http_response(conn.get(), "404 Not Found", NOT_FOUND_BODY, conn_until);
      close_gently(conn);
      // Requests arriving back to back never reach the idle branch, so staleness has to be checked
      // here too.
      if (is_stale())
        return error("cancelled");
      continue;
    case CallbackRequest::Kind::no_token:
      write_http_response(conn.get(), "400 Bad Request", error_page(), conn_until);
      close_gently(conn);
      return error("no_token");
    case CallbackRequest::Kind::token:
      write_http_response(conn.get(), "200 OK", success_page(), conn_until);
      close_gently(conn);
      return request.token;
    }
  }
}

Result<std::string> run_login_callback_server(UniqueFd listener,
                                              const std::atomic<std::uint64_t> &login_generation,
                                              std::uint64_t generation,
                                              const ServerLimits &limits) {
  // Any change of the counter makes this login stale, not just an increase. Capturing by reference
  // works because the call returns only after the loop has ended.
  return run_login_callback_server(
      std::move(listener), [&] { return login_generation.load() != generation; }, limits);
}

} // namespace signin
