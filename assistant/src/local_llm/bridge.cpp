#include "assistant/bridge.h"

#include "assistant/agent_dir.h"
#include "assistant/bridge_files.h"
#include "assistant/bridge_peer.h"
#include "assistant/local_http.h"
#include "assistant/test_hooks.h"
#include "assistant/text.h"
#include "bridge_process.h"
#include "fd.h"
#include "settings.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace assistant {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kStaleBridgePause = 500ms;
constexpr auto kReadinessPause = 700ms;
constexpr std::size_t kLogTailLines = 3;
constexpr std::size_t kLogTailChars = 400;
// Enough of the log's end for its last lines: the excerpt keeps only 400 characters.
constexpr std::size_t kLogTailWindow = 64 * 1024;

// Children released from the slot are still reaped, so that an ended bridge leaves no zombie.
std::mutex released_mutex;
std::vector<pid_t> released_children;

void reap_released_children() {
  std::lock_guard lock(released_mutex);
  std::erase_if(released_children, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
}

// A started bridge; never stopped by its owner.
class ChildProcess {
public:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  ChildProcess(ChildProcess&& o) noexcept : pid_(std::exchange(o.pid_, -1)) {}
  ChildProcess& operator=(ChildProcess&& o) noexcept {
    if (this != &o) {
      release();
      pid_ = std::exchange(o.pid_, -1);
    }
    return *this;
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() { release(); }

  // A non-blocking wait: false once the child has ended or the wait fails. An ended child is
  // reaped here and its pid is never waited on again (it could belong to someone else by then).
  bool running() {
    if (pid_ < 0) return false;
    if (::waitpid(pid_, nullptr, WNOHANG) == 0) return true;
    pid_ = -1;
    return false;
  }

  pid_t take() { return std::exchange(pid_, -1); }

private:
  void release() {
    if (pid_ < 0) return;
    std::lock_guard lock(released_mutex);
    released_children.push_back(std::exchange(pid_, -1));
  }

  pid_t pid_ = -1;
};

struct BridgeSlot {
  std::string agent_dir;
  ChildProcess child;
  std::uint16_t port = 0;
};

// The bridge this host started last, whatever its folder.
struct {
  std::mutex mutex;
  std::optional<BridgeSlot> value;
} bridge_slot;

// Held for a whole launch so that launches never overlap. Always taken before bridge_slot.
std::mutex bridge_launch_lock;

std::optional<std::string> string_member(const nlohmann::json& obj, const char* key) {
  const auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::uint64_t> unsigned_member(const nlohmann::json& obj, const char* key) {
  const auto it = obj.find(key);
  if (it == obj.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

std::string no_free_port_text() {
  const auto ports = detail::current_ports();
  const unsigned last = ports.bridge_first + (ports.bridge_count ? ports.bridge_count - 1 : 0);
  return "нет свободного порта " + std::to_string(ports.bridge_first) + "-" + std::to_string(last) +
         " для Tovrin";
}

// Whether a listening socket can be opened on 127.0.0.1:port right now.
bool port_bindable(std::uint16_t port) {
  detail::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return false;
  const int one = 1;
  (void)::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return false;
  return ::listen(fd.get(), 1) == 0;
}

// A health answer from our own bridge only: anyone can send one, so the port's listener must
// be held by our bridge before the answer counts.
std::optional<BridgeHealth> probe_our_bridge(std::uint16_t port) {
  auto health = probe_bridge_health(port);
  if (health && !bridge_listener_trusted(port)) return std::nullopt;
  return health;
}

std::optional<std::uint16_t> choose_bridge_port() {
  for (const std::uint16_t port : bridge_port_range())
    if (port_bindable(port) && !probe_bridge_health(port)) return port;
  return std::nullopt;
}

// True when the slot's child serves this port and has ended (or cannot be waited on).
bool slot_child_ended(std::uint16_t port) {
  std::lock_guard lock(bridge_slot.mutex);
  if (!bridge_slot.value || bridge_slot.value->port != port) return false;
  return !bridge_slot.value->child.running();
}

// The child resolves its paths in the agent folder, so relative ones must not reach it.
std::string absolute_text(const fs::path& p) {
  std::error_code ec;
  const fs::path abs = fs::absolute(p, ec);
  return (ec ? p : abs).string();
}

} // namespace

std::vector<std::uint16_t> bridge_port_range() {
  const auto ports = detail::current_ports();
  std::vector<std::uint16_t> range;
  for (unsigned i = 0; i < ports.bridge_count && ports.bridge_first + i <= 65535; ++i)
    range.push_back(static_cast<std::uint16_t>(ports.bridge_first + i));
  return range;
}

std::optional<BridgeHealth> parse_bridge_health(std::string_view body) {
  const auto json = nlohmann::json::parse(body, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  if (string_member(json, "service") != kBridgeService) return std::nullopt;
  auto status = string_member(json, "status");
  if (!status) return std::nullopt;
  BridgeHealth h;
  h.status = std::move(*status);
  h.agent_dir = string_member(json, "agent_dir").value_or("");
  h.mode = string_member(json, "mode");
  h.model = string_member(json, "model");
  h.error = string_member(json, "error");
  h.version = unsigned_member(json, "version").value_or(0);
  h.pid = unsigned_member(json, "pid");
  return h;
}

std::optional<BridgeHealth> probe_bridge_health(std::uint16_t port) {
  auto r = local_http_request(port, "GET", "/health", std::nullopt, kHealthReadTimeoutSeconds,
                              std::nullopt);
  if (!r || r.value().status != 200) return std::nullopt;
  return parse_bridge_health(r.value().body);
}

std::string bridge_agent_dir(std::string_view agent_dir) {
  const fs::path p(agent_dir);
  if (!p.is_relative()) return std::string(agent_dir);
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  if (ec) return std::string(agent_dir);
  abs = abs.lexically_normal();
  if (!abs.has_filename() && abs.has_parent_path() && abs != abs.root_path())
    abs = abs.parent_path();
  return abs.string();
}

std::optional<RunningBridge> find_running_bridge(std::string_view agent_dir) {
  // A bridge reports the folder it was given, which for a relative folder is the absolute one.
  const std::string key = agent_dir_key(bridge_agent_dir(agent_dir));
  for (const std::uint16_t port : bridge_port_range()) {
    auto health = probe_bridge_health(port);
    if (!health) continue;
    // A bridge of another folder belongs to someone else's question: never touched.
    if (agent_dir_key(health->agent_dir) != key) continue;
    if (health->version == kBridgeProtocolVersion) {
      // An impostor that names our folder gets nothing; the search goes on past it.
      if (!bridge_listener_trusted(port)) continue;
      return RunningBridge{port, std::move(*health)};
    }
    // Only the process that serves this port is stopped: an answer naming some other pid (our
    // own current bridge, say) is not taken at its word.
    if (health->pid && port_listener_held_by(port, *health->pid) && stop_stale_bridge(*health->pid))
      std::this_thread::sleep_for(kStaleBridgePause);
  }
  return std::nullopt;
}

std::optional<std::uint16_t> starting_child_port(std::string_view agent_dir) {
  const std::string key = agent_dir_key(agent_dir);
  std::lock_guard lock(bridge_slot.mutex);
  auto& slot = bridge_slot.value;
  if (slot && agent_dir_key(slot->agent_dir) == key && slot->child.running()) return slot->port;
  return std::nullopt;
}

Result<std::uint16_t> launch_bridge(std::string_view agent_dir) {
  std::lock_guard launch(bridge_launch_lock);
  if (auto running = find_running_bridge(agent_dir)) return running->port;
  if (auto starting = starting_child_port(agent_dir)) return *starting;
  detail::run_launch_hook();

  if (auto written = write_bridge_script(); !written) return error(written.error());
  const auto port = choose_bridge_port();
  if (!port) return error(no_free_port_text());

  const std::string interpreter = choose_bridge_interpreter(agent_dir);
  // The bridge runs inside the agent folder, so it gets that folder in absolute form.
  const std::string child_dir = bridge_agent_dir(agent_dir);
  std::vector<std::string> argv =
      bridge_command_line(interpreter, absolute_text(bridge_script_path()), child_dir, *port,
                          absolute_text(bridge_log_path()));
  if (interpreter.find('/') != std::string::npos) argv[0] = absolute_text(interpreter);
  const auto env =
      bridge_environment(detail::current_environment(), child_dir, load_or_create_bridge_token());
  auto pid = detail::spawn_bridge_process(argv, env, child_dir);
  if (!pid)
    return error("не удалось запустить Python агента (" + interpreter + "): " + pid.error());

  {
    std::lock_guard lock(bridge_slot.mutex);
    // The child held before is released, not stopped.
    bridge_slot.value = BridgeSlot{std::string(agent_dir), ChildProcess(pid.value()), *port};
  }
  reap_released_children();
  return *port;
}

BridgeReadiness ensure_bridge_ready(std::string_view agent_dir) {
  std::uint16_t port = 0;
  if (auto running = find_running_bridge(agent_dir)) {
    port = running->port;
  } else {
    if (!agent_present(agent_dir)) return BridgeReadiness::no_agent();
    auto launched = launch_bridge(agent_dir);
    if (!launched) return BridgeReadiness::failed(launched.error());
    port = launched.value();
  }
  const auto deadline =
      std::chrono::steady_clock::now() + detail::current_waits().readiness_deadline;
  for (;;) {
    if (std::chrono::steady_clock::now() >= deadline)
      return BridgeReadiness::failed("Tovrin не успел загрузить модель");
    if (auto health = probe_our_bridge(port)) {
      if (health->status == "ready") return BridgeReadiness::ready(port);
      if (health->status == "error")
        return BridgeReadiness::failed("ошибка загрузки модели: " + health->error.value_or(""));
    }
    // Only this host's own child can be seen ending; a bridge of an earlier host instance is
    // waited for until the deadline.
    if (slot_child_ended(port))
      return BridgeReadiness::failed("процесс Tovrin завершился (" + read_log_tail() + ")");
    std::this_thread::sleep_for(kReadinessPause);
  }
}

std::string format_log_tail(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  const std::size_t first = lines.size() > kLogTailLines ? lines.size() - kLogTailLines : 0;
  std::string joined;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i > first) joined += " | ";
    joined += lines[i];
  }
  // Cut at a character boundary, counting characters from the end.
  std::size_t chars = 0;
  std::size_t cut = joined.size();
  while (cut > 0 && chars < kLogTailChars) {
    --cut;
    while (cut > 0 && (static_cast<unsigned char>(joined[cut]) & 0xC0) == 0x80)
      --cut;
    ++chars;
  }
  return joined.substr(cut);
}

std::string read_log_tail() {
  auto tail = read_app_data_file_tail(kBridgeLogName, kLogTailWindow);
  if (!tail) return {};
  std::string_view text = tail.value();
  // A window that starts inside a character starts at the next one.
  while (!text.empty() && (static_cast<unsigned char>(text.front()) & 0xC0) == 0x80)
    text.remove_prefix(1);
  if (!text::is_valid_utf8(text)) return {};
  return format_log_tail(text);
}

#ifdef TV_ASSISTANT_TEST_HOOKS
namespace test_hooks {

std::vector<pid_t> take_bridge_children() {
  std::vector<pid_t> pids;
  {
    std::lock_guard lock(bridge_slot.mutex);
    if (bridge_slot.value) {
      if (const pid_t pid = bridge_slot.value->child.take(); pid > 0) pids.push_back(pid);
      bridge_slot.value.reset();
    }
  }
  std::lock_guard lock(released_mutex);
  pids.insert(pids.end(), released_children.begin(), released_children.end());
  released_children.clear();
  return pids;
}

} // namespace test_hooks
#endif
} // namespace assistant
