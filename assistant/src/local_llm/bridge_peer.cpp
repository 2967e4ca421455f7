/*
 * Decides from /proc whether a loopback TCP port is served by this user's own bridge process. Rows
 * from the kernel's TCP tables are narrowed to the port or connection in question, their socket
 * inodes are matched to processes through the /proc/PID/fd links, and each holder found is judged
 * by its user ids, executable and command line. check_bridge_connection applies this to a
 * connection that already exists, bridge_listener_trusted to whoever listens on the port, and
 * port_listener_held_by asks only about one given process. Finding no rows or no holders counts as
 * a refusal.
 */
#include "assistant/bridge_peer.h"

#include "assistant/bridge_files.h"
#include "assistant/text.h"
#include "fd.h"
#include "settings.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <memory>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

namespace assistant {
namespace {

namespace fs = std::filesystem;
using Address = std::array<unsigned char, 16>;

// Addresses are kept as 16 bytes, with IPv4 in the mapped form ::ffff:a.b.c.d, so rows from both
// tables compare with a plain equality.
constexpr Address kMappedLoopback = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};
constexpr Address kMappedAny = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0, 0, 0};
constexpr Address kAny6 = {};

// Reads a small /proc file whole; nothing when it cannot be opened.
std::optional<std::string> read_proc_file(const std::string& path) {
  detail::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string out;
  char buf[16384];
  // Reads until end of file instead of asking for the size first, because /proc files commonly
  // report a size of zero.
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    // More than 64 MiB gives nothing at all instead of a partial table that could lack the row
    // that matters.
    if (out.size() > (std::size_t{64} << 20)) return std::nullopt;
  }
  return out;
}

// The whole text has to be one number that fits the type: "12a" and empty text give nothing, and
// so does "10000" in base 16 for a 16-bit value.
template <class T> std::optional<T> parse_number(std::string_view s, int base) {
  T v = 0;
  if (s.empty()) return std::nullopt;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// "0100007F:1F90": the kernel prints each 32-bit word of the address as the number it holds in
// this machine's memory, so the word's bytes in memory are the address's bytes.
bool parse_endpoint(std::string_view text, bool ipv6, Address* address, std::uint16_t* port) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view hex = text.substr(0, colon);
  // The port is printed as an ordinary number, so 1F90 is 8080 with no byte swap.
  const auto p = parse_number<std::uint16_t>(text.substr(colon + 1), 16);
  if (!p || hex.size() != (ipv6 ? 32u : 8u)) return false;
  Address a{};
  const std::size_t words = hex.size() / 8;
  unsigned char bytes[16];
  for (std::size_t i = 0; i < words; ++i) {
    // On a little-endian machine 0100007F is stored as the bytes 7F 00 00 01, which is 127.0.0.1.
    // The memcpy keeps that order on either kind of machine.
    const auto w = parse_number<std::uint32_t>(hex.substr(i * 8, 8), 16);
    if (!w) return false;
    std::memcpy(bytes + 4 * i, &*w, 4);
  }
  if (ipv6) {
    std::copy(bytes, bytes + 16, a.begin());
  } else {
    // Starting from the mapped wildcard supplies the ff ff prefix; only the last four bytes are
    // then replaced.
    a = kMappedAny;
    std::copy(bytes, bytes + 4, a.begin() + 12);
  }
  *address = a;
  *port = *p;
  return true;
}

// A table that cannot be read, such as tcp6 on a system without IPv6, is skipped and the other
// still counts. The two are read one after the other, so they are not a single snapshot.
std::vector<TcpSocketRow> all_tcp_rows() {
  std::vector<TcpSocketRow> rows;
  for (const bool v6 : {false, true})
    if (const auto text = read_proc_file(v6 ? "/proc/net/tcp6" : "/proc/net/tcp")) {
      auto part = parse_proc_net_tcp(*text, v6);
      rows.insert(rows.end(), part.begin(), part.end());
    }
  return rows;
}

// "python3\0a.py\0" gives two arguments. Empty arguments between two NULs are kept, so later
// positions do not shift, and a last piece without a NUL is kept too.
std::vector<std::string> split_nul(std::string_view raw) {
  std::vector<std::string> argv;
  while (!raw.empty()) {
    const std::size_t nul = raw.find('\0');
    argv.emplace_back(raw.substr(0, nul));
    // Needed before the next line: npos + 1 wraps to 0, so nothing would be removed and the loop
    // would never end.
    if (nul == std::string_view::npos) break;
    raw.remove_prefix(nul + 1);
  }
  return argv;
}

// Real and effective uid from /proc/PID/status.
std::optional<std::pair<std::uint64_t, std::uint64_t>> process_uids(std::uint64_t pid) {
  const auto status = read_proc_file("/proc/" + std::to_string(pid) + "/status");
  if (!status) return std::nullopt;
  std::string_view rest = *status;
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');
    const std::string_view line = rest.substr(0, lf);
    rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
    if (line.rfind("Uid:", 0) != 0) continue;
    // The line lists the real, effective, saved and file system ids in that order; the first two
    // are used.
    const auto words = text::split_white_space(line.substr(4));
    if (words.size() < 2) return std::nullopt;
    const auto real = parse_number<std::uint64_t>(words[0], 10);
    const auto effective = parse_number<std::uint64_t>(words[1], 10);
    if (!real || !effective) return std::nullopt;
    return std::make_pair(*real, *effective);
  }
  return std::nullopt;
}

bool own_process(std::uint64_t pid) {
  const auto uids = process_uids(pid);
  // Both ids have to match, so a set-user-ID program started by this user but running as another
  // does not pass. Unreadable ids count as not ours.
  return uids && uids->first == ::getuid() && uids->second == ::geteuid();
}

// Whether the process holds any of the sockets; false when its descriptors cannot be read
// (another user's process, or one that has just ended).
bool holds_socket(std::string_view pid, const std::set<std::uint64_t>& inodes) {
  const std::string fd_dir = "/proc/" + std::string(pid) + "/fd";
  std::unique_ptr<DIR, int (*)(DIR*)> fds(::opendir(fd_dir.c_str()), ::closedir);
  if (!fds) return false;
  // This descriptor belongs to the DIR object and is closed with it, so it must not be closed
  // separately.
  const int dfd = ::dirfd(fds.get());
  while (const dirent* f = ::readdir(fds.get())) {
    char target[64];
    const ssize_t n = ::readlinkat(dfd, f->d_name, target, sizeof target - 1);
    // The entries "." and ".." are not links, so readlinkat fails on them and they drop out here.
    if (n <= 0) continue;
    const std::string_view link(target, static_cast<std::size_t>(n));
    if (link.rfind("socket:[", 0) != 0 || link.back() != ']') continue;
    // Eight characters of prefix and one closing bracket are cut off: "socket:[4242]" has 13
    // characters, leaving the 4 digits 4242.
    const auto inode = parse_number<std::uint64_t>(link.substr(8, link.size() - 9), 10);
    if (inode && inodes.count(*inode)) return true;
  }
  return false;
}

// The processes (of those whose descriptors we may read) that hold any of the sockets.
std::set<std::uint64_t> socket_holders(const std::set<std::uint64_t>& inodes) {
  std::set<std::uint64_t> holders;
  std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  if (!proc) return holders;
  while (const dirent* e = ::readdir(proc.get())) {
    // Entries of /proc that are not process numbers, such as "self" or "net", fail the parse and
    // are skipped.
    const auto pid = parse_number<std::uint64_t>(e->d_name, 10);
    if (pid && holds_socket(e->d_name, inodes)) holders.insert(*pid);
  }
  return holders;
}

bool trusted_holder(std::uint64_t pid) {
  // The calling process can pass without the command-line test, but only while
  // trust_this_process() returns true.
  if (detail::trust_this_process() && pid == static_cast<std::uint64_t>(::getpid())) return true;
  return process_runs_our_bridge(pid);
}

// The sockets were made by this user, at least one process holds them, and every process that
// does is our bridge.
bool sockets_held_by_our_bridge(const std::vector<TcpSocketRow>& rows) {
  // all_of is true for an empty range, so empty rows here and empty holders below have to be
  // refused explicitly.
  if (rows.empty()) return false;
  std::set<std::uint64_t> inodes;
  for (const TcpSocketRow& r : rows) {
    // One row of another user spoils the whole set. Inode 0 means no descriptor can be matched to
    // the socket, so its holder could not be determined.
    if (r.uid != ::geteuid() || r.inode == 0) return false;
    inodes.insert(r.inode);
  }
  const auto holders = socket_holders(inodes);
  // A socket inherited across fork has several holders, and one that fails the test is enough to
  // refuse.
  return !holders.empty() && std::all_of(holders.begin(), holders.end(), trusted_holder);
}

std::vector<TcpSocketRow> loopback_listeners(const std::vector<TcpSocketRow>& rows,
                                             std::uint16_t port) {
  std::vector<TcpSocketRow> out;
  std::copy_if(rows.begin(), rows.end(), std::back_inserter(out),
               [port](const TcpSocketRow& r) { return takes_loopback_connections(r, port); });
  return out;
}

std::string not_our_bridge(std::uint16_t port) {
  return "127.0.0.1:" + std::to_string(port) + " is not this user's bridge";
}

} // namespace

std::vector<TcpSocketRow> parse_proc_net_tcp(std::string_view text, bool ipv6) {
  std::vector<TcpSocketRow> rows;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    const std::string_view line = text.substr(0, lf);
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    // sl local remote st tx:rx tr:when retrnsmt uid timeout inode …
    const auto f = text::split_white_space(line);
    // The header line drops out here because its first field, "sl", has no trailing colon, unlike
    // a row number such as "0:".
    if (f.size() < 10 || f[0].empty() || f[0].back() != ':') continue;
    TcpSocketRow r;
    // The state is hexadecimal, while uid and inode are decimal. A row with any unreadable field
    // is dropped whole.
    const auto state = parse_number<unsigned>(f[3], 16);
    const auto uid = parse_number<std::uint64_t>(f[7], 10);
    const auto inode = parse_number<std::uint64_t>(f[9], 10);
    if (!parse_endpoint(f[1], ipv6, &r.local, &r.local_port) ||
        !parse_endpoint(f[2], ipv6, &r.remote, &r.remote_port) || !state || !uid || !inode)
      continue;
    r.state = *state;
    r.uid = *uid;
    r.inode = *inode;
    rows.push_back(r);
  }
  return rows;
}

bool takes_loopback_connections(const TcpSocketRow& row, std::uint16_t port) {
  return row.state == kTcpListen && row.local_port == port &&
         (row.local == kMappedLoopback || row.local == kMappedAny || row.local == kAny6);
}

// Accepts "python", "python3" and "python3.13t"; "python3-config" fails on the dash.
bool is_python_program(std::string_view name) {
  if (name.rfind("python", 0) != 0) return false;
  name.remove_prefix(6);
  // An ABI letter may follow the version: debug, pymalloc, free-threaded.
  if (!name.empty() && (name.back() == 'd' || name.back() == 'm' || name.back() == 't'))
    name.remove_suffix(1);
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// Walks the arguments as the interpreter would and returns the first that is not an option. The
// result is a view into argv, so argv has to outlive it.
std::optional<std::string_view> python_script_argument(const std::vector<std::string>& argv) {
  // Options without a value; -c, -m, -h, -V and anything unknown mean no script of ours.
  constexpr std::string_view kFlags = "bBdEiIOPqRsSuvx";
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--")
      return i + 1 < argv.size() ? std::optional<std::string_view>(argv[i + 1]) : std::nullopt;
    // This long option takes its value from the next argument, which must not be mistaken for the
    // script.
    if (arg == "--check-hash-based-pycs") {
      ++i;
      continue;
    }
    if (arg.empty() || arg[0] != '-') return arg;
    if (arg == "-" || arg.rfind("--", 0) == 0) return std::nullopt;
    // Short options can be joined: "-uB" passes both letters, while "-uc" stops at c because code
    // from the command line is run instead of a file.
    for (std::size_t k = 1; k < arg.size(); ++k) {
      const char c = arg[k];
      // With "-Wignore" the rest of the argument is the value; with "-W" or "-uX" at its end, the
      // following argument is.
      if (c == 'W' || c == 'X') {
        if (k + 1 == arg.size()) ++i; // the value is the next argument
        break;
      }
      if (kFlags.find(c) == std::string_view::npos) return std::nullopt;
    }
  }
  return std::nullopt;
}

// Both tests look at the file name alone, not its folder. The interpreter is judged by the
// executable path, not by argv[0], which the starting program can choose freely.
bool command_runs_bridge_script(std::string_view executable, const std::vector<std::string>& argv) {
  // An interpreter replaced on disk while it runs shows as "PATH (deleted)".
  constexpr std::string_view kDeleted = " (deleted)";
  if (executable.size() > kDeleted.size() &&
      executable.substr(executable.size() - kDeleted.size()) == kDeleted)
    executable.remove_suffix(kDeleted.size());
  if (!is_python_program(fs::path(executable).filename().string())) return false;
  const auto script = python_script_argument(argv);
  return script && fs::path(*script).filename() == kBridgeScriptName;
}

bool process_runs_our_bridge(std::uint64_t pid) {
  if (!own_process(pid)) return false;
  const std::string base = "/proc/" + std::to_string(pid);
  char exe[4096];
  // readlink adds no terminating NUL, so the returned length is what delimits the path.
  const ssize_t n = ::readlink((base + "/exe").c_str(), exe, sizeof exe - 1);
  if (n <= 0) return false;
  // An ended process that has not been reaped has an empty command line, which yields no script
  // and so a refusal.
  const auto cmdline = read_proc_file(base + "/cmdline");
  if (!cmdline) return false;
  return command_runs_bridge_script(std::string_view(exe, static_cast<std::size_t>(n)),
                                    split_nul(*cmdline));
}

bool bridge_listener_trusted(std::uint16_t port) {
  return sockets_held_by_our_bridge(loopback_listeners(all_tcp_rows(), port));
}

// Asks only whether this process holds at least one of the port's listening sockets. Other
// holders, the socket's owner and the command line play no part.
bool port_listener_held_by(std::uint16_t port, std::uint64_t pid) {
  std::set<std::uint64_t> inodes;
  for (const TcpSocketRow& r : loopback_listeners(all_tcp_rows(), port))
    if (r.inode != 0) inodes.insert(r.inode);
  return !inodes.empty() && holds_socket(std::to_string(pid), inodes);
}

Result<void> check_bridge_connection(const LocalConnection& connection, std::uint16_t port) {
  sockaddr_in ours{};
  socklen_t len = sizeof ours;
  if (::getsockname(connection.fd(), reinterpret_cast<sockaddr*>(&ours), &len) != 0 ||
      ours.sin_family != AF_INET)
    return error(not_our_bridge(port));
  Address our_address = kMappedAny;
  // The address is already in network order, so its bytes are copied as they stand; the port needs
  // ntohs because the table rows hold it as a number.
  std::memcpy(our_address.data() + 12, &ours.sin_addr.s_addr, 4);
  const std::uint16_t our_port = ntohs(ours.sin_port);

  // One reading serves both the search below and the listener fallback, so they judge the same
  // state.
  const auto rows = all_tcp_rows();
  // The bridge's end of this very connection: once accepted it has its own socket, and that is
  // the one to judge (a listener could have changed hands since we connected).
  for (const TcpSocketRow& r : rows) {
    if (r.local_port != port || r.local != kMappedLoopback || r.remote_port != our_port ||
        r.remote != our_address || r.inode == 0)
      continue;
    // Once the accepted socket is found, its holders settle the answer; a matching listener cannot
    // make up for a refusal here.
    if (sockets_held_by_our_bridge({r})) return {};
    return error(not_our_bridge(port));
  }
  // Not accepted yet: it waits in the queue of a listener on the port, and only that
  // listener's holders can take it.
  if (sockets_held_by_our_bridge(loopback_listeners(rows, port))) return {};
  return error(not_our_bridge(port));
}

} // namespace assistant
