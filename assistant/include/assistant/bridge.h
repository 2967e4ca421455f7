#pragma once
// Finding, starting and waiting for the bridge: the Python process that serves the agent of one
// agent folder on a loopback port. A bridge outlives the host that started it, so every question
// first looks for one that already serves the folder.
//
// Locks: bridge_launch_lock (held for a whole launch) is always taken before bridge_slot (the
// child this host started last, held only briefly), never the other way round.
#include "assistant/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace assistant {

inline constexpr std::uint64_t kBridgeProtocolVersion = 3;
inline constexpr std::string_view kBridgeService = "tovrin-vyre-bridge";
inline constexpr unsigned kHealthReadTimeoutSeconds = 3;
inline constexpr std::string_view kBridgeIdleMinutes = "45";

// What the host keeps of a health answer.
struct BridgeHealth {
  std::string status;
  std::string agent_dir;
  std::optional<std::string> mode;
  std::optional<std::string> model;
  std::optional<std::string> error;
  std::uint64_t version = 0;
  std::optional<std::uint64_t> pid;
};

// The ports bridges use, in the order they are tried: 18790 … 18799.
std::vector<std::uint16_t> bridge_port_range();

// Reads a health answer body; nothing unless it is a JSON object with "service" exactly
// "tovrin-vyre-bridge" and a string "status".
std::optional<BridgeHealth> parse_bridge_health(std::string_view body);

// GET /health on the port (no token, 3 s); nothing for anything but a 200 bridge answer.
std::optional<BridgeHealth> probe_bridge_health(std::uint16_t port);

struct RunningBridge {
  std::uint16_t port = 0;
  BridgeHealth health;
};

// The folder as the bridge is given it: an absolute one unchanged, a relative one made absolute
// (the bridge runs inside the folder and would otherwise resolve it there a second time).
std::string bridge_agent_dir(std::string_view agent_dir);

// The first bridge in the range that serves the folder with the current protocol and whose
// listener is held by our own bridge process (bridge_listener_trusted); anything else that
// answers for the folder is passed over. A bridge of the same folder with another protocol
// version is stopped on the way (see stop_stale_bridge) when the pid it names holds the port's
// listener.
std::optional<RunningBridge> find_running_bridge(std::string_view agent_dir);

// The port of a bridge for the folder: one already running, this host's child still starting,
// or a new one. Errors: the script write, "нет свободного порта 18790-18799 для Tovrin",
// "не удалось запустить Python агента (INTERPRETER): REASON".
Result<std::uint16_t> launch_bridge(std::string_view agent_dir);

struct BridgeReadiness {
  enum class Kind { no_agent, ready, failed };
  Kind kind = Kind::no_agent;
  std::uint16_t port = 0; // when ready
  std::string text;       // when failed

  static BridgeReadiness no_agent() { return {}; }
  static BridgeReadiness ready(std::uint16_t p) { return {Kind::ready, p, {}}; }
  static BridgeReadiness failed(std::string t) { return {Kind::failed, 0, std::move(t)}; }
};

// Finds or launches the folder's bridge and waits (up to 240 s, probing every 700 ms) until its
// model is loaded. Only answers from a port whose listener is our bridge's count.
BridgeReadiness ensure_bridge_ready(std::string_view agent_dir);

// The port of this host's child for the folder when the slot holds one that is still running.
std::optional<std::uint16_t> starting_child_port(std::string_view agent_dir);

// The last 3 lines of a log text joined with " | ", cut to its last 400 characters.
std::string format_log_tail(std::string_view log_text);
// format_log_tail of tovrin_bridge.log; empty when the log cannot be read.
std::string read_log_tail();

// The interpreter that runs the bridge: the first regular file of LOCALAPPDATA/Python/bin/python3
// (only when LOCALAPPDATA is set), AGENT/venv, AGENT/.venv, AGENT/venv_cuda313 and AGENT/venv_cuda
// (each /bin/python3), else "python3" from the search path.
std::string choose_bridge_interpreter(std::string_view agent_dir);

// The bridge's command line, in order: interpreter, script, --agent-dir, --port, --idle-min 45,
// --log.
std::vector<std::string> bridge_command_line(const std::string& interpreter,
                                             const std::filesystem::path& script,
                                             std::string_view agent_dir, std::uint16_t port,
                                             const std::filesystem::path& log);

// The given environment ("NAME=value" entries) with PYTHONPATH, PYTHONIOENCODING, PYTHONUTF8 and
// TOVRIN_BRIDGE_TOKEN set, replacing entries of the same name, appended in that order.
std::vector<std::string> bridge_environment(const std::vector<std::string>& base,
                                            std::string_view agent_dir, std::string_view token);

// Whether a pid from a health answer may be stopped: 2 .. pid_max, not this process, owned by
// the current user, its program a Python interpreter and its script argument tovrin_bridge.py
// (process_runs_our_bridge). Anything that cannot be checked is refused.
bool stale_bridge_pid_allowed(std::uint64_t pid);

// Runs "kill PID" (no shell; the pid as its one argument) when stale_bridge_pid_allowed says so,
// and waits for it. True when kill was run.
bool stop_stale_bridge(std::uint64_t pid);

} // namespace assistant
