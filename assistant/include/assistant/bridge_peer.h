#pragma once
// Telling our own bridge apart from anything else that listens on a bridge port. A health
// answer proves nothing (anyone can send one), so before the token or a question leaves this
// process the socket on the other end is looked up in /proc: it must be held only by processes
// of this user whose program is a Python interpreter running tovrin_bridge.py as its script.
#include "assistant/local_http.h"
#include "assistant/result.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace assistant {

// One row of /proc/net/tcp or /proc/net/tcp6. Addresses are in network order, IPv4 ones in
// their IPv4-mapped IPv6 form.
struct TcpSocketRow {
  std::array<unsigned char, 16> local{};
  std::uint16_t local_port = 0;
  std::array<unsigned char, 16> remote{};
  std::uint16_t remote_port = 0;
  unsigned state = 0; // 0x01 established, 0x0A listening
  std::uint64_t uid = 0;
  std::uint64_t inode = 0; // 0 while a connection waits in its listener's queue
};

inline constexpr unsigned kTcpEstablished = 0x01;
inline constexpr unsigned kTcpListen = 0x0A;

// The rows of such a file; the heading and malformed lines are skipped.
std::vector<TcpSocketRow> parse_proc_net_tcp(std::string_view text, bool ipv6);

// Whether a listening row would take connections to 127.0.0.1:port (bound to 127.0.0.1, to
// the IPv4 wildcard or to the IPv6 wildcard, which also takes IPv4 unless it is v6-only).
bool takes_loopback_connections(const TcpSocketRow& row, std::uint16_t port);

// Whether a program's file name is a Python interpreter: "python", "python3", "python3.12",
// "python3.13t" …
bool is_python_program(std::string_view file_name);

// The script a Python command line runs: the first argument after the interpreter's own
// options. Nothing when it runs -c, -m, standard input, or prints and exits.
std::optional<std::string_view> python_script_argument(const std::vector<std::string>& argv);

// The pure core of the check below: the program (its executable's path) is a Python
// interpreter and its script argument is a file named tovrin_bridge.py.
bool command_runs_bridge_script(std::string_view executable, const std::vector<std::string>& argv);

// A process of this user (real and effective uid) running the bridge script. Anything that
// cannot be read counts as no.
bool process_runs_our_bridge(std::uint64_t pid);

// Every listener that would take a connection to 127.0.0.1:port is held by our bridge, and
// there is one.
bool bridge_listener_trusted(std::uint16_t port);

// Whether the process holds a listener that takes connections to 127.0.0.1:port: only the
// process that serves a port may be stopped for what that port says.
bool port_listener_held_by(std::uint16_t port, std::uint64_t pid);

// The socket that serves this open connection (the bridge's accepted socket, or while it still
// waits to be accepted, its listener) is held by our bridge and nothing else. Error:
// "127.0.0.1:PORT is not this user's bridge".
Result<void> check_bridge_connection(const LocalConnection& connection, std::uint16_t port);

} // namespace assistant
