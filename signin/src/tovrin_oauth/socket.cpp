/*
 * Owns socket descriptors and opens the loopback listener for the sign-in callback.
 * bind_loopback_listener lets the kernel choose the port, and local_port reads the choice back
 * from the bound socket, so it has to come second.
 */
#include "signin/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace signin {

UniqueFd &UniqueFd::operator=(UniqueFd &&other) noexcept {
  // The other object gives up its descriptor before this one closes its old one, so the two never
  // own the same descriptor.
  if (this != &other)
    reset(other.release());
  return *this;
}

int UniqueFd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = fd;
}

std::string io_error_text(int error) { return std::system_category().message(error); }

Result<UniqueFd> bind_loopback_listener() {
  // Close-on-exec: the browser we start next must not inherit the listening port.
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd)
    return error(io_error_text(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Port 0 asks the kernel for a free port, and the loopback address keeps other machines from
  // connecting.
  addr.sin_port = htons(0);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0)
    return error(io_error_text(errno));
  if (::listen(fd.get(), 128) != 0)
    return error(io_error_text(errno));
  return std::move(fd);
}

Result<std::uint16_t> local_port(const UniqueFd &listener) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(listener.get(), reinterpret_cast<sockaddr *>(&addr), &len) != 0)
    return error(io_error_text(errno));
  if (addr.sin_family != AF_INET)
    return error(io_error_text(EAFNOSUPPORT));
  return ntohs(addr.sin_port);
}

} // namespace signin
