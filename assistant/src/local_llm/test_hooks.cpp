/*
 * Keeps the settings that tests may change in one mutex-guarded object. The setters write to it,
 * and the readers in detail return copies taken under the same lock, so callers never hold a
 * reference into shared state.
 */
#include "assistant/test_hooks.h"

#include "settings.h"

#include <mutex>

namespace assistant {
namespace {

struct Settings {
  std::mutex mutex;
  test_hooks::Ports ports;
  test_hooks::Waits waits;
  std::function<void()> launch_hook;
  bool trust_this_process = false;
};

Settings& settings() {
  // A function-local static is built on first use, even when several threads arrive together.
  static Settings s;
  return s;
}

} // namespace

namespace test_hooks {

void set_ports(const Ports& ports) {
  std::lock_guard lock(settings().mutex);
  settings().ports = ports;
}

Ports ports() {
  return detail::current_ports();
}

void set_waits(const Waits& waits) {
  std::lock_guard lock(settings().mutex);
  settings().waits = waits;
}

Waits waits() {
  return detail::current_waits();
}

void set_trust_this_process(bool trust) {
  std::lock_guard lock(settings().mutex);
  settings().trust_this_process = trust;
}

void set_launch_hook(std::function<void()> hook) {
  std::lock_guard lock(settings().mutex);
  settings().launch_hook = std::move(hook);
}

void reset() {
  // The fields are reset one by one since a mutex cannot be assigned.
  std::lock_guard lock(settings().mutex);
  settings().ports = Ports{};
  settings().waits = Waits{};
  settings().launch_hook = nullptr;
  settings().trust_this_process = false;
}

} // namespace test_hooks

namespace detail {

test_hooks::Ports current_ports() {
  std::lock_guard lock(settings().mutex);
  return settings().ports;
}

test_hooks::Waits current_waits() {
  std::lock_guard lock(settings().mutex);
  return settings().waits;
}

bool trust_this_process() {
  std::lock_guard lock(settings().mutex);
  return settings().trust_this_process;
}

void run_launch_hook() {
  std::function<void()> hook;
  {
    std::lock_guard lock(settings().mutex);
    // The hook is copied so that it runs after the lock is released. Called under the lock, a hook
    // that used a setter would deadlock on the non-recursive mutex.
    hook = settings().launch_hook;
  }
  if (hook) hook();
}

} // namespace detail
} // namespace assistant
