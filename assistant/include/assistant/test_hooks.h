#pragma once
// Settings that only tests change: the program always runs with the defaults, which are fixed
// in its build (the setters exist only in the tests' build of the library,
// tv_assistant_testing). Tests move the
// ports so that parallel runs (and a real bridge or model server on this machine) never meet,
// shorten waits that would otherwise take minutes, and take back the bridge children they
// caused so they can stop them by pid.
#include <chrono>
#include <cstdint>
#include <functional>
#include <sys/types.h>
#include <vector>

namespace assistant::test_hooks {

struct Ports {
  std::uint16_t bridge_first = 18790;
  std::uint16_t bridge_count = 10;
  std::uint16_t lm_studio = 1234;
  std::uint16_t ollama = 11434;
};

struct Waits {
  unsigned stream_read_timeout_seconds = 360;
  std::chrono::milliseconds readiness_deadline{240'000};
};

void set_ports(const Ports& ports);
Ports ports();
void set_waits(const Waits& waits);
Waits waits();

// The tests' scripted bridges are sockets of the test process itself: with this set, a bridge
// port held by this very process counts as our bridge's. The program never sets it.
void set_trust_this_process(bool trust);

// Called inside the launch lock, after the search and before the script is written.
void set_launch_hook(std::function<void()> hook);

// Empties the bridge slot and the list of released children without waiting for any of them,
// and gives their pids: the caller stops and reaps them.
std::vector<pid_t> take_bridge_children();

// Defaults everywhere (the slot is left alone).
void reset();

} // namespace assistant::test_hooks
