#pragma once

#include <cstdint>
#include <string>

#include "signin/result.h"

namespace signin {

// Owns one descriptor and closes it.
class UniqueFd {
public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd &&other) noexcept : fd_(other.release()) {}
  UniqueFd &operator=(UniqueFd &&other) noexcept;
  UniqueFd(const UniqueFd &) = delete;
  UniqueFd &operator=(const UniqueFd &) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release();
  void reset(int fd = -1);

private:
  int fd_ = -1;
};

// The platform's text for an errno value.
std::string io_error_text(int error);

// A close-on-exec TCP listener on 127.0.0.1 with a port the system picks.
Result<UniqueFd> bind_loopback_listener();

Result<std::uint16_t> local_port(const UniqueFd &listener);

} // namespace signin
