/*
 * Builds the command line and environment of the Python bridge, starts it as a process detached
 * from the host, and stops a leftover one by pid. spawn_bridge_process takes the arguments, the
 * environment and the working folder ready-made and passes them on unchanged. Before the kill
 * command is run on a pid, stale_bridge_pid_allowed must accept it. Nothing is cached between
 * calls: the environment, /proc and the file system are read afresh.
 */
#include "bridge_process.h"

#include "assistant/bridge.h"
#include "assistant/bridge_files.h"
#include "assistant/bridge_peer.h"
#include "assistant/text.h"
#include "framework/process.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace assistant {
namespace {

namespace fs = std::filesystem;

// The kernel's ceiling for pid_max, used when /proc/sys/kernel/pid_max cannot be read.
constexpr std::uint64_t kPidMaxLimit = 4'194'304;

// stat follows symbolic links, which matters because python3 in a venv is usually a link; lstat
// would turn it down.
bool regular_file_at(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string env_name(std::string_view entry) {
  return std::string(entry.substr(0, entry.find('=')));
}

// An empty file gives an empty string, not nullopt: inserting nothing sets the fail bit of the
// output stream, and only the input stream is checked.
std::optional<std::string> read_small_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return out.str();
}

// The whole text must be digits: "12a" stops before the end and a value beyond 64 bits sets ec, so
// both give nullopt.
std::optional<std::uint64_t> parse_decimal(std::string_view s) {
  std::uint64_t v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::uint64_t pid_max() {
  if (auto text = read_small_file("/proc/sys/kernel/pid_max")) {
    // The kernel ends the number with a newline, which parse_decimal would refuse.
    const std::string_view t = text::trim_white_space(*text);
    if (auto v = parse_decimal(t)) return *v;
  }
  return kPidMaxLimit;
}

} // namespace

std::string choose_bridge_interpreter(std::string_view agent_dir) {
  std::vector<fs::path> candidates;
  if (const char* local = std::getenv("LOCALAPPDATA"))
    candidates.push_back(fs::path(local) / "Python" / "bin" / "python3");
  for (const char* venv : {"venv", ".venv", "venv_cuda313", "venv_cuda"})
    candidates.push_back(fs::path(agent_dir) / venv / "bin" / "python3");
  for (const fs::path& candidate : candidates)
    if (regular_file_at(candidate)) return candidate.string();
  // A bare name without "/" makes spawn_bridge_process search PATH.
  return "python3";
}

std::vector<std::string> bridge_command_line(const std::string& interpreter, const fs::path& script,
                                             std::string_view agent_dir, std::uint16_t port,
                                             const fs::path& log) {
  return {interpreter, script.string(),      "--agent-dir", std::string(agent_dir),
          "--port",    std::to_string(port), "--idle-min",  std::string(kBridgeIdleMinutes),
          "--log",     log.string()};
}

// Inherited entries with one of the four names are dropped before ours are appended, so no name
// ends up with two values. With the base {"PATH=/bin", "PYTHONUTF8=0"} the result is PATH followed
// by our four entries.
std::vector<std::string> bridge_environment(const std::vector<std::string>& base,
                                            std::string_view agent_dir, std::string_view token) {
  const std::array<std::pair<std::string, std::string>, 4> set = {{
      {"PYTHONPATH", std::string(agent_dir)},
      {"PYTHONIOENCODING", "utf-8"},
      {"PYTHONUTF8", "1"},
      {std::string(kBridgeTokenEnv), std::string(token)},
  }};
  std::vector<std::string> env;
  env.reserve(base.size() + set.size());
  for (const std::string& entry : base) {
    const std::string name = env_name(entry);
    bool replaced = false;
    for (const auto& [key, value] : set)
      replaced = replaced || name == key;
    if (!replaced) env.push_back(entry);
  }
  for (const auto& [key, value] : set)
    env.push_back(key + "=" + value);
  return env;
}

bool stale_bridge_pid_allowed(std::uint64_t pid) {
  // 0 and 1 (and anything that would turn negative as pid_t) must never reach kill: "kill 0"
  // and "kill -1" signal whole groups.
  if (pid < 2 || pid > pid_max()) return false;
  if (pid == static_cast<std::uint64_t>(::getpid())) return false;
  return process_runs_our_bridge(pid);
}

// True means that the pid was accepted and kill was attempted, not that the bridge has gone. The
// wait is for the kill command alone, which sends SIGTERM by default.
bool stop_stale_bridge(std::uint64_t pid) {
  if (!stale_bridge_pid_allowed(pid)) return false;
  framework::SpawnOptions options;
  options.stdio_to_null = false;
  auto child = framework::spawn_process({"kill", std::to_string(pid)}, options);
  if (child) (void)framework::wait_process(child.value());
  return true;
}

namespace detail {

std::vector<std::string> current_environment() {
  std::vector<std::string> env;
  // environ itself is null after clearenv, hence the first test.
  for (char** e = environ; e && *e; ++e)
    env.emplace_back(*e);
  return env;
}

Result<pid_t> spawn_bridge_process(const std::vector<std::string>& argv,
                                   const std::vector<std::string>& env, const std::string& cwd) {
  if (argv.empty()) return error("no program to run");
  // Both pointer arrays borrow the strings of argv and env, which must stay unchanged until the
  // spawn call returns.
  std::vector<char*> cargv;
  for (const std::string& a : argv)
    cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  std::vector<char*> cenv;
  for (const std::string& e : env)
    cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  // Ignored signals and the blocked mask survive exec, so without these two settings the bridge
  // would inherit the host's.
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  // Own session: the bridge outlives the host and must not get its terminal's signals.
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  // Our own descriptors are close-on-exec; this also keeps descriptors that we inherited
  // without that flag from living on in a process that outlives us.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The folder changes in the child only; the host's own working folder stays as it is.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

  pid_t pid = -1;
  const bool search = argv[0].find('/') == std::string::npos;
  const int rc = search ? ::posix_spawnp(&pid, cargv[0], &actions, &attr, cargv.data(), cenv.data())
                        : ::posix_spawn(&pid, cargv[0], &actions, &attr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (rc != 0) return error(system_error_text(rc));
  return pid;
}

} // namespace detail
} // namespace assistant
