#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "signin/result.h"
#include "signin/socket.h"

namespace signin {

struct ServerLimits {
  std::chrono::milliseconds overall_wait{180'000};
  std::chrono::milliseconds idle_pause{100};
  std::chrono::milliseconds receive_timeout{5'000};
  // Total time one accepted connection may take, so that a client that trickles bytes cannot
  // hold the server past its deadline or past a cancel.
  std::chrono::milliseconds connection_budget{5'000};
};

// True once the sign-in this server belongs to has been superseded or cancelled.
using StaleCheck = std::function<bool()>;

// Waits for the browser's callback on `listener` and answers the token, or "cancelled",
// "timeout", "no_token" or an I/O error's text. Blocks; meant for a blocking-pool thread.
// The listener is closed before this returns.
Result<std::string> run_login_callback_server(UniqueFd listener, const StaleCheck &is_stale,
                                              const ServerLimits &limits = {});

// The same, stale as soon as `login_generation` no longer equals `generation`.
Result<std::string> run_login_callback_server(UniqueFd listener,
                                              const std::atomic<std::uint64_t> &login_generation,
                                              std::uint64_t generation,
                                              const ServerLimits &limits = {});

} // namespace signin
