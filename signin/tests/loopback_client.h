#pragma once

// A plain loopback client for driving the callback server in tests.

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "signin/result.h"
#include "signin/socket.h"

namespace signin_test {

inline signin::UniqueFd connect_loopback(std::uint16_t port, int *error = nullptr) {
  signin::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0) {
    // errno is saved before the descriptor is reset, as closing it may overwrite the value.
    if (error)
      *error = errno;
    fd.reset();
  }
  return fd;
}

// One send may take only part of the data, hence the loop. An error ends it quietly, since the
// server may answer and close before it has read everything.
inline void send_all(int fd, const std::string &data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0)
      return;
    sent += static_cast<std::size_t>(n);
  }
}

// Everything the server writes until it closes, or what came within `limit`.
inline std::string read_to_end(int fd, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  std::string out;
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    // The deadline is set once and the rest worked out anew each round, so a slow stream of bytes
    // cannot extend it.
    if (left.count() <= 0)
      return out;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
      return out;
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0)
      return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

// One request on a fresh connection; the whole answer.
inline std::string request(std::uint16_t port, const std::string &bytes) {
  signin::UniqueFd fd = connect_loopback(port);
  if (!fd)
    return "<connect failed>";
  send_all(fd.get(), bytes);
  return read_to_end(fd.get());
}

inline std::string describe(const signin::Result<std::string> &r) {
  return r.ok() ? "token:" + r.value() : "error:" + r.error();
}

// Only ECONNREFUSED counts, so a connection that fails for another reason is not taken for a
// closed listener.
inline bool port_refuses(std::uint16_t port) {
  int error = 0;
  return !connect_loopback(port, &error) && error == ECONNREFUSED;
}

} // namespace signin_test
