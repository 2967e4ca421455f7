#pragma once
// Surroundings for the tests of the launch, the commands and the fallback: a hermetic home,
// ports of their own, a copy of the fake agent folder with an interpreter link, invocations that
// record what reaches the page, and the stopping of every process a test caused.
#include "assistant/test_hooks.h"
#include "fake_http.h"
#include "framework/ipc.h"
#include "framework/json.h"
#include "test_support.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace assistant::test {

std::filesystem::path fixtures_dir();
std::string test_python();

// Collects what an invocation sends to its page, in order.
class RecordingSink : public framework::DeliverySink {
public:
  void push(std::string item) override;
  std::vector<framework::Json> items();
  // Waits until pred(items) holds; false after the time-out.
  bool wait_until(const std::function<bool(const std::vector<framework::Json>&)>& pred,
                  std::chrono::milliseconds timeout);

private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> items_;
};

struct Answer {
  bool ok = false;
  framework::Json value; // the answer, or the error text
};

// An invocation of a command with a channel "onEvent" (id 7) whose answer travels through the
// same queue as its channel messages, as it does to a real page.
class FakeCall {
public:
  FakeCall(std::string command, framework::Json args);
  framework::Invocation invocation() const { return framework::Invocation(state_); }
  std::optional<Answer> wait_answer(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Channel payloads, in order.
  std::vector<framework::Json> events();
  // Every item with its kind: 0 channel message, 1 answer, 2 error.
  std::vector<framework::Json> items() { return sink_->items(); }
  RecordingSink& sink() { return *sink_; }

  static constexpr std::uint32_t kChannel = 7;

private:
  std::shared_ptr<RecordingSink> sink_;
  std::shared_ptr<framework::CallState> state_;
};

class LlmEnvironment {
public:
  LlmEnvironment();
  ~LlmEnvironment();

  const std::filesystem::path& root() const { return home_.root(); }
  const std::filesystem::path& agent_dir() const { return agent_dir_; }
  ScopedEnv& env() { return home_.env(); }
  const test_hooks::Ports& ports() const { return ports_; }
  std::uint16_t bridge_port(unsigned i = 0) const { return ports_.bridge_first + i; }

  // A folder with the fake agent's modules and .venv/bin/python3 linked to the test interpreter.
  std::filesystem::path make_agent_dir(const std::string& name);
  std::filesystem::path app_data() const;
  std::string log_text() const;
  // Lines "bridge listening on …" in the bridge log: one per bridge that started.
  int bridges_started() const;
  std::filesystem::path trace_path() const { return root() / "trace.jsonl"; }
  std::vector<framework::Json> trace();

  // The fake lms tool in $HOME/.lmstudio/bin; the server it starts is stopped by its pid file.
  void install_lms(const std::vector<std::string>& server_args);
  std::filesystem::path lms_trace() const { return root() / "lms.jsonl"; }

  void track_child(pid_t pid) { children_.push_back(pid); }
  pid_t start_child(const std::vector<std::string>& argv);

private:
  PortBlock block_; // chosen before the home replaces the temporary folder
  HermeticHome home_;
  std::filesystem::path agent_dir_;
  test_hooks::Ports ports_;
  std::vector<pid_t> children_;
};

// Kills a child and reaps it; true when it had been running until then.
bool stop_child(pid_t pid);
bool process_alive(pid_t pid);
// Waits until pred() holds; false after the time-out.
bool eventually(const std::function<bool()>& pred,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));

} // namespace assistant::test
