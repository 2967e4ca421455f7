/*
 * Gives tests a private set of ports, folders and child processes, and clears it away afterwards.
 * LlmEnvironment claims a port block, points the hooks at it and fills an agent folder; its
 * destructor kills the processes before it resets the hooks. FakeCall puts a RecordingSink into a
 * call state and reads the command's output back from it, under a mutex, so other threads may push
 * while a test waits. What child processes did is read from files under the environment's root.
 */
#include "llm_fixture.h"

#include "assistant/bridge.h"
#include "assistant/bridge_files.h"
#include "framework/process.h"

#include <csignal>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace assistant::test {
namespace {

namespace fs = std::filesystem;
using framework::Json;

void kill_pid_file(const fs::path& file) {
  std::ifstream in(file);
  long pid = 0;
  // With 0 or a negative number kill() would signal a whole group of processes, and 1 is init. A
  // missing or garbled file fails the extraction, so nothing is signalled.
  if (in >> pid && pid > 1) ::kill(static_cast<pid_t>(pid), SIGKILL);
}

} // namespace

fs::path fixtures_dir() {
  return TV_ASSISTANT_FIXTURES;
}

std::string test_python() {
  return TV_TEST_PYTHON;
}

void RecordingSink::push(std::string item) {
  {
    std::lock_guard lock(mu_);
    items_.push_back(std::move(item));
  }
  cv_.notify_all();
}

std::vector<Json> RecordingSink::items() {
  std::lock_guard lock(mu_);
  std::vector<Json> out;
  for (const std::string& s : items_)
    out.push_back(Json::parse(s));
  return out;
}

bool RecordingSink::wait_until(const std::function<bool(const std::vector<Json>&)>& pred,
                               std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(mu_);
  for (;;) {
    std::vector<Json> parsed;
    for (const std::string& s : items_)
      parsed.push_back(Json::parse(s));
    // pred runs with mu_ held, so it must not call items() or push() on this sink: the mutex is
    // not recursive.
    if (pred(parsed)) return true;
    if (cv_.wait_until(lock, deadline) == std::cv_status::timeout) {
      // The lock is held again here, so an item pushed just before the deadline still counts in
      // this last look.
      parsed.clear();
      for (const std::string& s : items_)
        parsed.push_back(Json::parse(s));
      return pred(parsed);
    }
  }
}

FakeCall::FakeCall(std::string command, Json args)
    : sink_(std::make_shared<RecordingSink>()), state_(std::make_shared<framework::CallState>()) {
  state_->command = std::move(command);
  state_->args = std::move(args);
  state_->window_label = "main";
  state_->webview_label = "main";
  state_->call_id = 1;
  state_->queued = true;
  state_->sink = sink_;
}

std::optional<Answer> FakeCall::wait_answer(std::chrono::milliseconds timeout) {
  // An item is an array with its kind first and its payload at index 2; [2, x, "E"] becomes
  // Answer{false, "E"}.
  const auto is_answer = [](const Json& item) { return item[0] != 0; };
  if (!sink_->wait_until(
          [&](const std::vector<Json>& items) {
            return std::any_of(items.begin(), items.end(), is_answer);
          },
          timeout))
    return std::nullopt;
  for (const Json& item : sink_->items())
    if (is_answer(item)) return Answer{item[0] == 1, item[2]};
  return std::nullopt;
}

std::vector<Json> FakeCall::events() {
  std::vector<Json> out;
  for (const Json& item : sink_->items())
    if (item[0] == 0 && item[1] == kChannel) out.push_back(item[2]);
  return out;
}

LlmEnvironment::LlmEnvironment() {
  // Thrown before any hook is set, because the destructor does not run when the constructor
  // throws.
  if (block_.first() == 0) throw std::runtime_error("no free block of test ports");
  // With first() at 20000 the bridges get 20000 to 20009, LM Studio 20010 and Ollama 20011.
  ports_.bridge_first = block_.first();
  ports_.bridge_count = 10;
  ports_.lm_studio = static_cast<std::uint16_t>(block_.first() + 10);
  ports_.ollama = static_cast<std::uint16_t>(block_.first() + 11);
  test_hooks::set_ports(ports_);
  home_.env().set("USERPROFILE", std::nullopt);
  home_.env().set("FAKE_MORVANE_TRACE", trace_path().string());
  agent_dir_ = make_agent_dir("agent");
}

LlmEnvironment::~LlmEnvironment() {
  for (const pid_t pid : test_hooks::take_bridge_children())
    stop_child(pid);
  // A bridge that is not our child (none should be) is still stopped by its pid.
  const std::string prefix = root().string();
  for (const std::uint16_t port : bridge_port_range()) {
    // The folder prefix limits the kill to bridges that report an agent folder of this
    // environment.
    if (auto h = probe_bridge_health(port);
        h && h->pid && h->agent_dir.rfind(prefix, 0) == 0 && *h->pid > 1)
      ::kill(static_cast<pid_t>(*h->pid), SIGKILL);
  }
  for (const pid_t pid : children_)
    stop_child(pid);
  kill_pid_file(root() / "lms-server.pid");
  test_hooks::reset();
}

// Each name works once per environment, since copying onto an existing file throws; the
// constructor has already used "agent".
fs::path LlmEnvironment::make_agent_dir(const std::string& name) {
  const fs::path dir = root() / name;
  fs::create_directories(dir / ".venv" / "bin");
  for (const auto& entry : fs::directory_iterator(fixtures_dir() / "agent"))
    if (entry.path().extension() == ".py")
      fs::copy_file(entry.path(), dir / entry.path().filename());
  fs::create_symlink(test_python(), dir / ".venv" / "bin" / "python3");
  return dir;
}

fs::path LlmEnvironment::app_data() const {
  return root() / "local" / "TovrinVyre";
}

std::string LlmEnvironment::log_text() const {
  return read_file(app_data() / "tovrin_bridge.log");
}

int LlmEnvironment::bridges_started() const {
  const std::string log = log_text();
  int n = 0;
  for (std::size_t at = log.find("bridge listening on"); at != std::string::npos;
       at = log.find("bridge listening on", at + 1))
    ++n;
  return n;
}

std::vector<Json> LlmEnvironment::trace() {
  std::vector<Json> out;
  std::ifstream in(trace_path());
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(Json::parse(line, nullptr, false));
  return out;
}

void LlmEnvironment::install_lms(const std::vector<std::string>& server_args) {
  const fs::path bin = root() / "home" / ".lmstudio" / "bin";
  fs::create_directories(bin);
  write_file(bin / "lms", "#!/bin/sh\nexec '" + test_python() + "' '" +
                              (fixtures_dir() / "lms.py").string() + "' \"$@\"\n");
  fs::permissions(bin / "lms", fs::perms::owner_all);
  env().set("FAKE_LMS_TRACE", lms_trace().string());
  env().set("FAKE_LMS_PORT", std::to_string(ports_.lm_studio));
  env().set("FAKE_LMS_PID_FILE", (root() / "lms-server.pid").string());
  // Passed as a JSON array so that arguments with spaces keep their borders inside one variable.
  env().set("FAKE_LMS_SERVER_ARGS", Json(server_args).dump());
}

pid_t LlmEnvironment::start_child(const std::vector<std::string>& argv) {
  auto pid = framework::spawn_process(argv);
  if (!pid) throw std::runtime_error("cannot start " + argv[0] + ": " + pid.error());
  children_.push_back(pid.value());
  return pid.value();
}

bool process_alive(pid_t pid) {
  // A zombie has ended; only its entry is left.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  // The program name stands in parentheses and may itself contain ")", so the last one is sought:
  // in "42 (a) b) S 1" the state S lies two places after it.
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

bool stop_child(pid_t pid) {
  // Sampled before the kill, because after waitpid() the process entry is gone.
  const bool alive = process_alive(pid);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return alive;
}

bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One more look after the deadline, so pred runs at least once even with a zero time-out.
  return pred();
}

} // namespace assistant::test
