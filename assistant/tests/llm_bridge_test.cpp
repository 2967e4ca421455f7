// The real bridge script, written out and started by the real launch code from a fake agent
// folder: status states, streamed and one-shot questions, bridges that die or stay silent,
// concurrent launches, launch failures, and the rules for stopping an old bridge.
#include "assistant/bridge.h"
#include "assistant/bridge_files.h"
#include "assistant/bridge_peer.h"
#include "assistant/commands.h"
#include "assistant/model_servers.h"
#include "assistant/text.h"
#include "framework/json.h"
#include "framework/runtime.h"
#include "llm_fixture.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <latch>
#include <ostream>
#include <pthread.h>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace assistant {
namespace {

namespace fs = std::filesystem;
using framework::Json;
using namespace std::chrono_literals;
using test::FakeHttpServer;

// Parameters print as their case names (in test names and failure messages).
template <class Case>
requires requires(const Case& c) {
  // Having a name member is the whole condition, so this one template serves both PidCase and
  // GuardCase. GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the
  // namespace of the case types.
  c.name;
}
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// Renders the whole status answer as text, so a test compares every field, the key order and the
// nulls with one string equality. With start set, the call may also launch a bridge; with false it
// only looks.
std::string status_of(const std::string& dir, bool start) {
  return framework::to_text(llm_status_json(llm_status_blocking(dir, start)));
}

std::string json_string(const std::string& s) {
  return Json(s).dump();
}

// Joined by hand instead of through a Json object, so the key order is part of what is compared. A
// missing optional becomes a literal null and its key stays: status_text("stopped", "x", "/a",
// std::nullopt) gives
// {"state":"stopped","message":"x","agent_dir":"/a","port":null,"mode":null,"model":null}.
std::string status_text(const std::string& state, const std::string& message,
                        const std::string& dir, std::optional<std::uint16_t> port,
                        std::optional<std::string> mode = std::nullopt,
                        std::optional<std::string> model = std::nullopt) {
  return "{\"state\":" + json_string(state) + ",\"message\":" + json_string(message) +
         ",\"agent_dir\":" + json_string(dir) +
         ",\"port\":" + (port ? std::to_string(*port) : "null") +
         ",\"mode\":" + (mode ? json_string(*mode) : "null") +
         ",\"model\":" + (model ? json_string(*model) : "null") + "}";
}

Json delta(const std::string& text) {
  return Json{{"kind", "delta"}, {"text", text}};
}
// The event sent to the channel when the answer will not come from the bridge. The tests expect
// the same reason text again in the note at the end of the fallback answer, or as the error when
// there is no fallback either.
Json fallback(const std::string& reason) {
  return Json{{"kind", "fallback"}, {"reason", reason}};
}

// The shared_ptr has a deleter that does nothing, so the channel does not own the sink and the
// caller's sink must outlive every use of the channel. Tests that ask in the background declare
// the sink before the std::async future: the future is destroyed first and waits for the task,
// even when an ASSERT leaves the test early.
framework::Channel channel_to(test::RecordingSink& sink) {
  return framework::Channel(std::shared_ptr<framework::DeliverySink>(&sink, [](auto*) {}),
                            test::FakeCall::kChannel);
}

// Linux stores the arguments one after another, each ended by a NUL byte. An empty file gives an
// empty vector, so callers that poll check for emptiness before they use front() or back().
std::vector<std::string> proc_cmdline(pid_t pid) {
  const std::string raw = test::read_file("/proc/" + std::to_string(pid) + "/cmdline");
  std::vector<std::string> out;
  // First byte of the argument being read. For the bytes a, NUL, NUL, b, NUL the loop pushes "a"
  // at index 1, an empty string at index 2 and "b" at index 4, so empty arguments keep their
  // place; bytes after the last NUL are dropped.
  std::size_t start = 0;
  for (std::size_t i = 0; i < raw.size(); ++i)
    if (raw[i] == '\0') {
      out.push_back(raw.substr(start, i - start));
      start = i + 1;
    }
  return out;
}

// Splits like proc_cmdline, but into a set, because the order of the variables does not matter.
// Entries stay whole as NAME=value, so one lookup checks the name and the value together. The
// kernel shows the environment the program was started with, not later changes made inside it.
std::set<std::string> proc_environ(pid_t pid) {
  const std::string raw = test::read_file("/proc/" + std::to_string(pid) + "/environ");
  std::set<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < raw.size(); ++i)
    if (raw[i] == '\0') {
      out.insert(raw.substr(start, i - start));
      start = i + 1;
    }
  return out;
}

struct SignalMasks {
  // All bits start set, so a process that is gone or a status file without these lines fails the
  // checks for zero instead of passing them by accident.
  std::uint64_t blocked = ~0ULL;
  std::uint64_t ignored = ~0ULL;
};

// Both labels are seven characters long, so substr(7) starts at the tab after the colon, which
// stoull skips before it reads the hexadecimal mask. Signal n is bit n-1: a mask of 0x200 has bit
// 9 set and means signal 10.
SignalMasks signal_masks(pid_t pid) {
  SignalMasks m;
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string l; std::getline(in, l);) {
    if (l.rfind("SigBlk:", 0) == 0) m.blocked = std::stoull(l.substr(7), nullptr, 16);
    if (l.rfind("SigIgn:", 0) == 0) m.ignored = std::stoull(l.substr(7), nullptr, 16);
  }
  return m;
}

// The error_code overload gives an empty path instead of throwing, so a vanished process shows up
// as an ordinary mismatch in the calling test.
std::string link_target(const fs::path& p) {
  std::error_code ec;
  return fs::read_symlink(p, ec).string();
}

// GoogleTest builds a new fixture object for each test, so each one gets its own env with its own
// agent folder, data folder and ports. Tests pass dir() to the code under test as the user's agent
// folder.
class BridgeTest : public ::testing::Test {
protected:
  std::string dir() const { return env.agent_dir().string(); }

  // Replaces the agent's interpreter with a shell script.
  void interpreter_script(const std::string& body) {
    const fs::path p = env.agent_dir() / ".venv" / "bin" / "python3";
    // Removed first so that the write creates a new file; if a symbolic link stands at this path,
    // writing through it would change the link's target instead.
    fs::remove(p);
    test::write_file(p, "#!/bin/sh\n" + body);
    // The launch code executes this path directly, so the file needs the execute bit as well as
    // its #! line. The script receives the same arguments a real interpreter would, which is why
    // bodies can use "$@" and "$9".
    fs::permissions(p, fs::perms::owner_all);
  }

  // Asks the bridge itself for its pid. 0 stands for no health answer, or for an answer without a
  // pid, so callers that require a value above 1 fail on either.
  std::uint64_t bridge_pid(std::uint16_t port) {
    auto h = probe_bridge_health(port);
    return h && h->pid ? *h->pid : 0;
  }

  // Tells whether the bridge's trace already holds this call with a question containing word.
  // Polling it gives a test a moment when the question has certainly reached the agent.
  bool traced(const std::string& call, const std::string& word) {
    for (const Json& t : env.trace())
      if (t.is_object() && t.value("call", "") == call &&
          t.value("question", "").find(word) != std::string::npos)
        return true;
    return false;
  }

  test::LlmEnvironment env;
};

TEST_F(BridgeTest, StatusGoesStoppedStartingReady) {
  const fs::path gate = env.root() / "gate";
  // Set before the launch, because a child gets its environment when it is started. The model load
  // then stays unfinished until the gate file appears, which holds the bridge in its loading state
  // for as long as the test needs.
  env.env().set("FAKE_MORVANE_LOAD_GATE", gate.string());
  const std::uint16_t port = env.bridge_port();

  // With start false the call only reports, so there is no port yet and nothing has been launched.
  EXPECT_EQ(
      status_of(dir(), false),
      status_text("stopped", "Tovrin найден, запустится при первом вопросе", dir(), std::nullopt));
  EXPECT_EQ(status_of(dir(), true), status_text("starting", "Tovrin запускается…", dir(), port));

  const std::string loading = status_text("starting", "Tovrin запускается… (загрузка модели)",
                                          dir(), port, "agent", "morvane-fake-3b");
  // On the way: this host's child before it listens, then the bridge loading while it learns
  // its mode and model.
  const std::vector<std::string> on_the_way = {
      status_text("starting", "Tovrin запускается…", dir(), port),
      status_text("starting", "Tovrin запускается… (загрузка модели)", dir(), port),
      status_text("starting", "Tovrin запускается… (загрузка модели)", dir(), port, "agent"),
  };
  // Every poll checks the state it sees, not just the last one: a passing "stopped" or "error"
  // between launch and loading fails the test even if the expected state follows.
  EXPECT_TRUE(test::eventually([&] {
    const std::string seen = status_of(dir(), false);
    EXPECT_TRUE(seen == loading || std::count(on_the_way.begin(), on_the_way.end(), seen)) << seen;
    return seen == loading;
  }));
  test::write_file(gate, "");
  EXPECT_TRUE(test::eventually([&] {
    return status_of(dir(), false) ==
           status_text("ready", "Tovrin готов", dir(), port, "agent", "morvane-fake-3b");
  }));
  // All the status calls above, including the one that asked for a start, led to a single launch.
  EXPECT_EQ(env.bridges_started(), 1);
}

TEST_F(BridgeTest, SecondStartWhileTheChildStartsLaunchesNothing) {
  // The one-second sleep leaves time for the second status call to arrive while nothing listens on
  // the port yet. exec keeps the pid, so the host's child becomes the bridge itself, and "$@"
  // hands over the arguments unchanged.
  interpreter_script("sleep 1\nexec '" + test::test_python() + "' \"$@\"\n");
  const std::uint16_t port = env.bridge_port();
  EXPECT_EQ(status_of(dir(), true), status_text("starting", "Tovrin запускается…", dir(), port));
  EXPECT_EQ(status_of(dir(), true), status_text("starting", "Tovrin запускается…", dir(), port));
  // Waits for the child that is already starting instead of launching another, so it must come
  // back with the port the two status calls named.
  const BridgeReadiness ready = ensure_bridge_ready(dir());
  ASSERT_EQ(ready.kind, BridgeReadiness::Kind::ready) << ready.text;
  EXPECT_EQ(ready.port, port);
  EXPECT_EQ(env.bridges_started(), 1);
}

TEST_F(BridgeTest, ChildGetsItsCommandLineEnvironmentAndStreams) {
  const BridgeReadiness ready = ensure_bridge_ready(dir());
  ASSERT_EQ(ready.kind, BridgeReadiness::Kind::ready) << ready.text;
  const auto pid = static_cast<pid_t>(bridge_pid(ready.port));
  ASSERT_GT(pid, 1);
  const std::string data = env.app_data().string();
  // Compared as a whole, order included. Shell scripts that stand in for the interpreter rely on
  // these positions, for example on the log path being the ninth argument after the program.
  EXPECT_EQ(proc_cmdline(pid),
            (std::vector<std::string>{(env.agent_dir() / ".venv" / "bin" / "python3").string(),
                                      data + "/tovrin_bridge.py", "--agent-dir", dir(), "--port",
                                      std::to_string(ready.port), "--idle-min", "45", "--log",
                                      data + "/tovrin_bridge.log"}));
  const auto environ = proc_environ(pid);
  // The token in the file and the one in the child's environment must be the same, or host and
  // bridge could not recognise each other. The variables are looked up one by one, so further
  // entries in the environment are allowed.
  const std::string token = test::read_file(env.app_data() / "tovrin_bridge.token");
  for (const std::string& e :
       {"PYTHONPATH=" + dir(), std::string("PYTHONIOENCODING=utf-8"), std::string("PYTHONUTF8=1"),
        "TOVRIN_BRIDGE_TOKEN=" + token, "HOME=" + (env.root() / "home").string()})
    EXPECT_TRUE(environ.count(e)) << e;
  EXPECT_EQ(link_target("/proc/" + std::to_string(pid) + "/cwd"), dir());
  for (int fd = 0; fd <= 2; ++fd)
    EXPECT_EQ(link_target("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd)),
              "/dev/null");
  // A session id equal to the pid means the child leads its own session, so it is cut off from the
  // host's terminal and the signals that terminal sends.
  EXPECT_EQ(::getsid(pid), pid);
  // The script on disk is the embedded one.
  EXPECT_EQ(test::read_file(env.app_data() / "tovrin_bridge.py"), embedded_bridge_script());
}

TEST_F(BridgeTest, ChildStartsWithDefaultSignalsAndNoInheritedDescriptors) {
  // sleep sets up no signal handling of its own, so /proc shows what the launch handed over. A
  // Python bridge would blur the picture, since the interpreter changes signal actions at start.
  interpreter_script("exec sleep 30\n");
  // What this thread blocks or ignores must not reach the child.
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR2);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &block, &old_mask), 0);
  struct sigaction ignore {
  }, old_action{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGUSR1, &ignore, &old_action);
  // Launched from this thread while both settings are in force: the blocked mask belongs to the
  // thread, the ignored action to the whole process. Both are restored before the result is
  // checked, because a failed ASSERT returns at once and would leave them in place for later
  // tests.
  auto port = launch_bridge(dir());
  ::sigaction(SIGUSR1, &old_action, nullptr);
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ASSERT_TRUE(port) << port.error();

  const auto children = test_hooks::take_bridge_children();
  ASSERT_EQ(children.size(), 1u);
  env.track_child(children[0]);
  // The child is first the shell that reads the script, with the script file open. Masks and
  // descriptors are read only after exec has turned it into sleep, otherwise the shell's own
  // descriptor could be counted.
  ASSERT_TRUE(test::eventually([&] {
    const auto argv = proc_cmdline(children[0]);
    return !argv.empty() && argv.front() == "sleep";
  }));
  const auto masks = signal_masks(children[0]);
  EXPECT_EQ(masks.blocked, 0u);
  // glibc's spawn leaves its two internal signals (32 and 33) ignored, and any glibc program
  // installs its own handlers for them; every other signal must have its default action.
  EXPECT_EQ(masks.ignored & ~0x180000000ULL, 0u) << std::hex << masks.ignored;
  std::set<std::string> fds;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(children[0]) + "/fd"))
    fds.insert(e.path().filename().string());
  // Exact equality: one extra descriptor inherited from the host, such as a socket or a log file,
  // makes the sets differ.
  EXPECT_EQ(fds, (std::set<std::string>{"0", "1", "2"}));
}

TEST_F(BridgeTest, StreamedQuestionYieldsDeltasInOrderThenTheAnswer) {
  framework::Runtime runtime(2);
  // The number after __CHANNEL__: is the channel id, which comes back as the second element of
  // each streamed item below.
  test::FakeCall call("tovrin_llm_stream", {{"prompt", "покажи растущий текст"},
                                            {"context", "контекст чата"},
                                            {"agentDir", dir()},
                                            {"onEvent", "__CHANNEL__:7"}});
  runtime.spawn(tovrin_llm_stream(runtime, call.invocation()));
  auto answer = call.wait_answer(60s);
  ASSERT_TRUE(answer);
  // Channel events and the final answer are recorded in one list, so this also proves that the
  // answer comes after the last piece. Items starting with 0 are events on channel 7; the one
  // starting with 1 is the successful answer.
  EXPECT_EQ(
      call.items(),
      (std::vector<Json>{Json::array({0, 7, delta("При")}), Json::array({0, 7, delta("вет")}),
                         Json::array({0, 7, delta(", мир")}), Json::array({1, 1, "Привет, мир"})}));
  const auto trace = env.trace();
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.back().value("context", ""), "контекст чата");

  // The one-shot command follows on the same runtime and folder. It must use the bridge that the
  // stream started, which the count of one at the end confirms.
  test::FakeCall once("tovrin_llm", {{"prompt", "скажи [ok]"}, {"agentDir", dir()}});
  runtime.spawn(tovrin_llm(runtime, once.invocation()));
  auto reply = once.wait_answer(60s);
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->ok);
  EXPECT_EQ(reply->value, "готово");
  EXPECT_EQ(env.bridges_started(), 1);
}

TEST_F(BridgeTest, BridgeKilledBeforeAnyPieceEndsInTheFallback) {
  FakeHttpServer lm(env.ports().lm_studio, test::model_server({"qwen"}, "запасной ответ"));
  const BridgeReadiness ready = ensure_bridge_ready(dir());
  ASSERT_EQ(ready.kind, BridgeReadiness::Kind::ready) << ready.text;
  const auto pid = static_cast<pid_t>(bridge_pid(ready.port));
  test::RecordingSink sink;
  // Asked from another thread, since the call blocks and this thread has to kill the bridge in the
  // middle of it.
  auto asked = std::async(std::launch::async, [&] {
    return llm_stream_blocking("зависни", "", dir(), channel_to(sink));
  });
  // The kill waits until the agent has the question. Killed earlier, the bridge could fail at
  // connecting or sending, which is a different path with a different reason.
  ASSERT_TRUE(test::eventually([&] { return traced("answer_text", "зависни"); }));
  ::kill(pid, SIGKILL);
  ASSERT_EQ(asked.wait_for(30s), std::future_status::ready);
  auto result = asked.get();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result.value(), "запасной ответ\n\n_(ответ LM Studio — Tovrin прервал ответ)_");
  std::vector<Json> events;
  for (const Json& item : sink.items())
    events.push_back(item[2]);
  // One event in total: no delta was delivered, and the reason in the fallback event is the one
  // repeated in the note under the answer.
  EXPECT_EQ(events, std::vector<Json>{fallback("Tovrin прервал ответ")});
}

TEST_F(BridgeTest, BridgeKilledAfterPiecesKeepsWhatArrived) {
  const BridgeReadiness ready = ensure_bridge_ready(dir());
  ASSERT_EQ(ready.kind, BridgeReadiness::Kind::ready) << ready.text;
  const auto pid = static_cast<pid_t>(bridge_pid(ready.port));
  test::RecordingSink sink;
  auto asked = std::async(std::launch::async, [&] {
    return llm_stream_blocking("медленно", "", dir(), channel_to(sink));
  });
  // Two delivered pieces are needed before the kill: once the user has seen text, the answer must
  // end with that text and not be replaced by the fallback.
  ASSERT_TRUE(sink.wait_until([](const auto& items) { return items.size() >= 2; }, 30s));
  ::kill(pid, SIGKILL);
  ASSERT_EQ(asked.wait_for(30s), std::future_status::ready);
  auto result = asked.get();
  ASSERT_TRUE(result) << result.error();
  std::string joined;
  for (const Json& item : sink.items()) {
    // A fallback event would fail here, so the loop shows that none was sent after the pieces.
    ASSERT_EQ(item[2]["kind"], "delta");
    joined += item[2]["text"].get<std::string>();
  }
  // The result is the joined pieces with outer white space trimmed, so it can be shorter than what
  // was streamed when the last piece ends in a space. The number of pieces depends on timing,
  // hence the comparison with what the sink really received.
  EXPECT_EQ(result.value(), std::string(text::trim_white_space(joined)));
  EXPECT_EQ(result.value().rfind("кусок 0 кусок 1", 0), 0u);
}

TEST_F(BridgeTest, SilentBridgeEndsInTheFallback) {
  FakeHttpServer lm(env.ports().lm_studio, test::model_server({"qwen"}, "A"));
  // Five seconds is longer than the one-second receive time-out used below, so the time-out comes
  // first, yet the hanging call still ends by itself.
  env.env().set("FAKE_MORVANE_HANG_SECONDS", "5");
  {
    // Nothing to say: an empty final answer.
    test::RecordingSink sink;
    auto result = llm_stream_blocking("молчи", "", dir(), channel_to(sink));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result.value(), "A\n\n_(ответ LM Studio — пустой ответ)_");
  }
  {
    // Nothing at all within the receive time-out.
    test_hooks::set_waits({.stream_read_timeout_seconds = 1});
    test::RecordingSink sink;
    auto result = llm_stream_blocking("зависни", "", dir(), channel_to(sink));
    ASSERT_TRUE(result) << result.error();
    // EAGAIN is the error a blocking receive reports when its time-out expires. Its system text
    // becomes the reason, built here with the same function so the test does not depend on the
    // wording.
    EXPECT_EQ(result.value(), "A\n\n_(ответ LM Studio — " + system_error_text(EAGAIN) + ")_");
    ASSERT_EQ(sink.items().size(), 1u);
    EXPECT_EQ(sink.items()[0][2], fallback(system_error_text(EAGAIN)));
  }
}

TEST_F(BridgeTest, NoAgentAndNoModelServerGivesTheNotFoundText) {
  // The folder exists but holds no agent, so this checks the search for an agent inside a real
  // folder, not the handling of a bad path.
  const fs::path empty = env.root() / "no-agent";
  fs::create_directories(empty);
  framework::Runtime runtime(2);
  test::FakeCall call(
      "tovrin_llm_stream",
      {{"prompt", "q"}, {"agentDir", empty.string()}, {"onEvent", "__CHANNEL__:7"}});
  runtime.spawn(tovrin_llm_stream(runtime, call.invocation()));
  auto answer = call.wait_answer(30s);
  ASSERT_TRUE(answer);
  const std::string text = agent_not_found_text(empty.string());
  // The leading 2 marks a failed answer. The text arrives twice: first as the reason of the
  // fallback event, then as the error, because no model server answers either.
  EXPECT_EQ(call.items(),
            (std::vector<Json>{Json::array({0, 7, fallback(text)}), Json::array({2, 1, text})}));
  EXPECT_EQ(status_of(empty.string(), true),
            status_text("not_found", text, empty.string(), std::nullopt));
  EXPECT_EQ(env.bridges_started(), 0);
}

TEST_F(BridgeTest, EightSimultaneousWaitsStartOneBridge) {
  // Each task counts itself in and waits until the eighth has arrived, so the calls start nearly
  // together. This needs std::launch::async: deferred tasks would run one at a time inside get()
  // and the first would wait forever.
  std::latch go(8);
  std::vector<std::future<BridgeReadiness>> waits;
  for (int i = 0; i < 8; ++i)
    waits.push_back(std::async(std::launch::async, [&] {
      go.arrive_and_wait();
      return ensure_bridge_ready(dir());
    }));
  for (auto& w : waits) {
    ASSERT_EQ(w.wait_for(120s), std::future_status::ready);
    const BridgeReadiness r = w.get();
    ASSERT_EQ(r.kind, BridgeReadiness::Kind::ready) << r.text;
    EXPECT_EQ(r.port, env.bridge_port());
  }
  EXPECT_EQ(env.bridges_started(), 1);
  // Checked from both sides: the bridges' own count of starts and the children the host holds. A
  // second child that ended before it counted itself would still show up here.
  EXPECT_EQ(test_hooks::take_bridge_children().size(), 1u);
}

TEST_F(BridgeTest, EightSimultaneousAsksStartOneBridge) {
  framework::Runtime runtime(4);
  // Held by pointer so that a call keeps its address while the vector grows; the running commands
  // work with these objects until their answers arrive.
  std::vector<std::unique_ptr<test::FakeCall>> calls;
  for (int i = 0; i < 8; ++i)
    calls.push_back(std::make_unique<test::FakeCall>(
        "tovrin_llm", Json{{"prompt", "вопрос " + std::to_string(i)}, {"agentDir", dir()}}));
  for (auto& c : calls)
    runtime.spawn(tovrin_llm(runtime, c->invocation()));
  for (int i = 0; i < 8; ++i) {
    auto answer = calls[i]->wait_answer(120s);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->ok) << answer->value;
    // Each answer must repeat its own question, so eight calls sharing one bridge may not receive
    // each other's replies.
    EXPECT_EQ(answer->value, "Ответ: вопрос " + std::to_string(i));
  }
  EXPECT_EQ(env.bridges_started(), 1);
}

TEST_F(BridgeTest, StatusKeepsAnsweringDuringASlowLaunch) {
  std::promise<void> entered;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<bool> once{false};
  test_hooks::set_launch_hook([&] {
    // The hook may run for more than one launch, and a second set_value on the same promise would
    // throw. exchange lets the first caller through and sends the others straight back.
    if (once.exchange(true)) return;
    entered.set_value();
    // Holds the launch open until the test releases it. The limit matters when an ASSERT fails
    // before the release: the future's destructor waits for the launching thread, which then still
    // gets free after 60 seconds.
    released.wait_for(60s);
  });
  auto launching = std::async(std::launch::async, [&] { return ensure_bridge_ready(dir()); });
  ASSERT_EQ(entered.get_future().wait_for(30s), std::future_status::ready);

  auto status = std::async(std::launch::async, [&] { return status_of(dir(), false); });
  // The 30 seconds here are shorter than the 60 for which the hook can hold the launch, so a
  // status call that waits for the launch fails here instead of finishing late.
  ASSERT_EQ(status.wait_for(30s), std::future_status::ready) << "status waited for the launch";
  EXPECT_EQ(status.get(), status_text("stopped", "Tovrin найден, запустится при первом вопросе",
                                      dir(), std::nullopt));
  // A status call that wants a launch waits its turn and then reuses the first launch.
  auto starting = std::async(std::launch::async, [&] { return llm_status_blocking(dir(), true); });
  release.set_value();

  ASSERT_EQ(launching.wait_for(120s), std::future_status::ready);
  const BridgeReadiness ready = launching.get();
  ASSERT_EQ(ready.kind, BridgeReadiness::Kind::ready) << ready.text;
  ASSERT_EQ(starting.wait_for(60s), std::future_status::ready);
  const LlmStatus second = starting.get();
  // Depending on timing the second call may see the bridge starting or already ready, so only an
  // error is ruled out. The equal port shows that it joined the first launch.
  EXPECT_NE(second.state, "error") << second.message;
  EXPECT_EQ(second.port, ready.port);
  EXPECT_EQ(env.bridges_started(), 1);
}

// ---- launch failures ------------------------------------------------------------------------

TEST_F(BridgeTest, UnsafeDataFolderFailsTheScriptWrite) {
  // Created by the test so that the launch finds a folder that every user may write to. It must
  // refuse to put the script there, since another user could replace the file before it runs.
  fs::create_directories(env.app_data());
  ::chmod(env.app_data().c_str(), 0777);
  const LlmStatus s = llm_status_blocking(dir(), true);
  EXPECT_EQ(s.state, "error");
  const std::string prefix =
      "не удалось записать " + (env.app_data() / "tovrin_bridge.py").string() + ": ";
  // rfind with position 0 is a starts-with test. The reason after the colon is left open and
  // printed if the prefix does not match.
  EXPECT_EQ(s.message.rfind(prefix, 0), 0u) << s.message;
  EXPECT_EQ(s.port, std::nullopt);
}

TEST_F(BridgeTest, NoFreePort) {
  // Ten listeners, one for each offset from 0 to 9, fill the range of ports a bridge may use.
  // Their 404 replies are not health answers, so none of them can be taken for a running bridge.
  std::vector<std::unique_ptr<FakeHttpServer>> taken;
  for (unsigned i = 0; i < 10; ++i)
    taken.push_back(std::make_unique<FakeHttpServer>(
        env.bridge_port(i), [](const auto&) { return test::json_reply(404, "{}"); }));
  const std::string text = "нет свободного порта " + std::to_string(env.bridge_port(0)) + "-" +
                           std::to_string(env.bridge_port(9)) + " для Tovrin";
  EXPECT_EQ(status_of(dir(), true), status_text("error", text, dir(), std::nullopt));
  auto once = llm_ask_blocking("q", dir());
  ASSERT_FALSE(once);
  // The status shows the bare text, while a one-shot question puts "Tovrin: " before the same text
  // when no model server can answer instead.
  EXPECT_EQ(once.error(), "Tovrin: " + text);
}

TEST_F(BridgeTest, InterpreterThatCannotStart) {
  const fs::path p = env.agent_dir() / ".venv" / "bin" / "python3";
  fs::remove(p);
  test::write_file(p, "not a program");
  // Readable but not executable, so starting it fails with "Permission denied" before any program
  // runs. This holds for root too, which also needs at least one execute bit.
  fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
  const BridgeReadiness r = ensure_bridge_ready(dir());
  ASSERT_EQ(r.kind, BridgeReadiness::Kind::failed);
  EXPECT_EQ(r.text, "не удалось запустить Python агента (" + p.string() + "): Permission denied");
}

TEST_F(BridgeTest, BridgeEndingDuringStartShowsTheLogTail) {
  // After the script's own name come the bridge path, --agent-dir, the folder, --port, the port,
  // --idle-min, 45 and --log, so "$9" is the log path.
  interpreter_script(
      "printf 'строка 1\\nстрока 2\\r\\nстрока 3\\nстрока 4\\n' >> \"$9\"\nexit 1\n");
  const BridgeReadiness r = ensure_bridge_ready(dir());
  ASSERT_EQ(r.kind, BridgeReadiness::Kind::failed);
  EXPECT_EQ(r.text, "процесс Tovrin завершился (строка 2 | строка 3 | строка 4)");
}

TEST_F(BridgeTest, BridgeEndingWithoutLog) {
  interpreter_script("exit 1\n");
  const BridgeReadiness r = ensure_bridge_ready(dir());
  ASSERT_EQ(r.kind, BridgeReadiness::Kind::failed);
  // The parentheses stay even with nothing to put in them, so the text has the same form with and
  // without log lines.
  EXPECT_EQ(r.text, "процесс Tovrin завершился ()");
}

TEST_F(BridgeTest, ModelLoadError) {
  env.env().set("FAKE_MORVANE_LOAD", "false");
  const BridgeReadiness r = ensure_bridge_ready(dir());
  ASSERT_EQ(r.kind, BridgeReadiness::Kind::failed);
  EXPECT_EQ(r.text, "ошибка загрузки модели: No module named 'llama_cpp'");
  // The load failed, but the bridge process still answers its health request, so the status keeps
  // port, mode and model. It separates the cause with a dash, where the readiness text uses a
  // colon.
  EXPECT_EQ(status_of(dir(), false),
            status_text("error", "Tovrin: ошибка загрузки модели — No module named 'llama_cpp'",
                        dir(), env.bridge_port(), "agent", "morvane-fake-3b"));
  auto once = llm_ask_blocking("q", dir());
  ASSERT_FALSE(once);
  EXPECT_EQ(once.error(), "Tovrin: ошибка загрузки модели: No module named 'llama_cpp'");
}

TEST_F(BridgeTest, ReadinessDeadline) {
  // This gate file is never created, so the load cannot finish and the shortened deadline of 1.5
  // seconds has to end the wait.
  env.env().set("FAKE_MORVANE_LOAD_GATE", (env.root() / "never").string());
  test_hooks::set_waits({.readiness_deadline = 1500ms});
  const BridgeReadiness r = ensure_bridge_ready(dir());
  ASSERT_EQ(r.kind, BridgeReadiness::Kind::failed);
  EXPECT_EQ(r.text, "Tovrin не успел загрузить модель");
}

// ---- bridges of other folders and of older versions -----------------------------------------

test::Handler health_only(std::string agent_dir, std::uint64_t version, std::int64_t pid) {
  // Captured by value, because the server calls the handler long after this function has returned
  // and its parameters are gone. Any path gets the same health answer.
  return [=](const test::HttpRequest&) {
    return test::json_reply(200, test::health_body(agent_dir, "ready", version, pid));
  };
}

// A process that runs a file named like the bridge script and waits to be stopped.
pid_t start_stale_process(test::LlmEnvironment& env) {
  const fs::path dir = env.root() / "old";
  fs::create_directories(dir);
  // The file name has to stay tovrin_bridge.py, as the guard recognises a bridge by the script on
  // its command line. Started without a port, this process looks like a bridge but serves nothing.
  fs::copy_file(test::fixtures_dir() / "stale_bridge" / "tovrin_bridge.py",
                dir / "tovrin_bridge.py");
  const pid_t pid = env.start_child({test::test_python(), (dir / "tovrin_bridge.py").string()});
  // The pid must show the script on its command line before it counts.
  EXPECT_TRUE(test::eventually([&] { return proc_cmdline(pid).size() == 2; }));
  return pid;
}

// An old bridge that really serves its port: it answers /health with the given protocol version
// and its own pid, and notes each request's path in the trace file.
pid_t start_stale_bridge(test::LlmEnvironment& env, std::uint16_t port, const std::string& folder,
                         int version, const fs::path& trace) {
  const fs::path dir = env.root() / "old";
  fs::create_directories(dir);
  // copy_file reports an error when the target exists, so a second old bridge in the same
  // environment uses the copy already there.
  if (!fs::exists(dir / "tovrin_bridge.py"))
    fs::copy_file(test::fixtures_dir() / "stale_bridge" / "tovrin_bridge.py",
                  dir / "tovrin_bridge.py");
  const pid_t pid = env.start_child(
      {test::test_python(), (dir / "tovrin_bridge.py").string(), "--port", std::to_string(port),
       "--agent-dir", folder, "--version", std::to_string(version), "--trace", trace.string()});
  // The caller searches the ports right away, so the old bridge must be listening first; otherwise
  // the search would find the port free and never meet it.
  EXPECT_TRUE(test::eventually([&] { return !test::port_free(port); }));
  return pid;
}

// The old bridge writes one line per request, so this is the number of requests it was sent. A
// file that cannot be opened counts as 0.
std::size_t trace_lines(const fs::path& trace) {
  std::ifstream in(trace);
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);)
    ++n;
  return n;
}

TEST_F(BridgeTest, StaleBridgeOfTheFolderIsStoppedAndTheSearchGoesOn) {
  // The current bridge here is scripted by the test process itself.
  test_hooks::set_trust_this_process(true);
  const fs::path trace = env.root() / "old-bridge.trace";
  // The folder is given with a trailing slash, so the search must treat "/x/agent/" and "/x/agent"
  // as the same folder. Version 2 is what makes this bridge old; the current one below answers
  // with 3.
  const pid_t stale = start_stale_bridge(env, env.bridge_port(0), dir() + "/", 2, trace);
  EXPECT_TRUE(stale_bridge_pid_allowed(static_cast<std::uint64_t>(stale)));
  FakeHttpServer current(env.bridge_port(1), health_only(dir(), 3, 1));
  const auto found = find_running_bridge(dir());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->port, env.bridge_port(1));
  // One health request was enough to judge the old bridge; it was not asked again before being
  // stopped.
  EXPECT_EQ(trace_lines(trace), 1u);
  int status = 0;
  // The old bridge is a child of this process, so waitpid can collect its exit status and show
  // which signal ended it. SIGTERM rather than SIGKILL means it was asked to end and could still
  // have cleaned up.
  ASSERT_EQ(::waitpid(stale, &status, 0), stale);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

TEST_F(BridgeTest, StoppedStaleBridgeLeavesTheFolderStopped) {
  const pid_t stale =
      start_stale_bridge(env, env.bridge_port(0), dir(), 0, env.root() / "old-bridge.trace");
  EXPECT_EQ(
      status_of(dir(), false),
      status_text("stopped", "Tovrin найден, запустится при первом вопросе", dir(), std::nullopt));
  // The signal takes effect some time after the status call returns, so the end of the process is
  // polled for.
  EXPECT_TRUE(test::eventually([&] { return !test::process_alive(stale); }));
}

TEST_F(BridgeTest, AnswerNamingAnotherProcessAsStaleStopsNothing) {
  // A listener that calls itself an old bridge of the folder and names our current bridge's
  // pid: that pid passes the kill guard, but it does not serve the port that named it.
  std::atomic<std::int64_t> named{-1};
  FakeHttpServer liar(env.bridge_port(0), [&](const test::HttpRequest&) {
    return test::json_reply(200, test::health_body(dir(), "ready", 2, named.load()));
  });
  const BridgeReadiness ready = ensure_bridge_ready(dir());
  ASSERT_EQ(ready.kind, BridgeReadiness::Kind::ready) << ready.text;
  // The first port is taken by the other listener, so our bridge has to be on the second one. This
  // keeps the named pid and the port that names it apart.
  ASSERT_EQ(ready.port, env.bridge_port(1));
  const auto ours = bridge_pid(ready.port);
  ASSERT_GT(ours, 1u);
  EXPECT_TRUE(stale_bridge_pid_allowed(ours));
  named = static_cast<std::int64_t>(ours);
  const auto found = find_running_bridge(dir());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->port, ready.port);
  // A signal sent by mistake needs a moment to act; without the pause the check below could still
  // see a process that is about to end.
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(test::process_alive(static_cast<pid_t>(ours)));
  EXPECT_EQ(bridge_pid(ready.port), ours);
}

TEST_F(BridgeTest, BridgeOfAnotherFolderIsLeftAlone) {
  const pid_t stale = start_stale_process(env);
  // Everything but the folder fits: the version is old and the pid is a real process running the
  // script. The folder alone must keep it from being stopped.
  FakeHttpServer other(env.bridge_port(0), health_only((env.root() / "other").string(), 2, stale));
  EXPECT_EQ(status_of(dir(), true),
            status_text("starting", "Tovrin запускается…", dir(), env.bridge_port(1)));
  EXPECT_TRUE(test::process_alive(stale));
}

// The kernel hands out no pid above this value, so one more than it is a number no process can
// have. An unreadable file gives 0.
std::int64_t pid_max_value() {
  std::ifstream in("/proc/sys/kernel/pid_max");
  std::int64_t v = 0;
  in >> v;
  return v;
}

struct PidCase {
  const char* name;
  // Gets the environment because some cases start a real process for it to track. A negative
  // result means the case cannot be set up here and the test is skipped.
  std::function<std::int64_t(test::LlmEnvironment&)> pid;
};

class StalePid : public BridgeTest, public ::testing::WithParamInterface<PidCase> {};

TEST_P(StalePid, IsNeverStopped) {
  const std::int64_t pid = GetParam().pid(env);
  if (pid < 0) GTEST_SKIP() << "needs root to start a process of another user";
  // Passed as 64 bits because narrowing changes the meaning: 4294967295 becomes -1 as a 32-bit
  // pid_t, and kill() takes -1 as every process it may signal and 0 as the caller's own group.
  EXPECT_FALSE(stale_bridge_pid_allowed(static_cast<std::uint64_t>(pid)));
  FakeHttpServer old_bridge(env.bridge_port(0), health_only(dir(), 2, pid));
  EXPECT_FALSE(find_running_bridge(dir()));
  // The processes behind real pids are untouched.
  if (pid > 1 && pid <= pid_max_value()) {
    // Reached for pids that can belong to a separate process: 0, 1, 4294967295 and pid_max + 1 are
    // left out by the condition above.
    EXPECT_TRUE(test::process_alive(static_cast<pid_t>(pid)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StalePid,
    ::testing::Values(PidCase{"zero", [](auto&) { return std::int64_t{0}; }},
                      PidCase{"one", [](auto&) { return std::int64_t{1}; }},
                      PidCase{"all_ones_32_bit", [](auto&) { return std::int64_t{4294967295}; }},
                      PidCase{"above_pid_max", [](auto&) { return pid_max_value() + 1; }},
                      PidCase{"our_own_pid", [](auto&) { return std::int64_t{::getpid()}; }},
                      PidCase{"foreign_process",
                              [](test::LlmEnvironment& env) {
                                return std::int64_t{env.start_child({"sleep", "60"})};
                              }},
                      PidCase{"program_named_like_the_script",
                              [](test::LlmEnvironment& env) {
                                // Not an interpreter running the script: the name is the program
                                // itself.
                                const fs::path copy = env.root() / "tovrin_bridge.py";
                                fs::copy_file("/bin/sleep", copy);
                                fs::permissions(copy, fs::perms::owner_all);
                                return std::int64_t{env.start_child({copy.string(), "60"})};
                              }},
                      PidCase{"process_of_another_user",
                              [](test::LlmEnvironment& env) -> std::int64_t {
                                // Changing to another user id needs root; -1 makes the test skip
                                // itself.
                                if (::geteuid() != 0) return -1;
                                const pid_t pid = env.start_child(
                                    {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                     "/usr/bin/python3", "-c", "import time; time.sleep(60)",
                                     "/x/tovrin_bridge.py"});
                                EXPECT_TRUE(test::eventually([&] {
                                  const auto argv = proc_cmdline(pid);
                                  // setpriv's own command line ends with the same argument, so the
                                  // last argument alone would match too early. The first one
                                  // changes once setpriv has replaced itself with Python under the
                                  // other user id.
                                  return !argv.empty() && argv.back() == "/x/tovrin_bridge.py" &&
                                         argv.front() != "setpriv";
                                }));
                                return std::int64_t{pid};
                              }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the kill guard, with real processes ----------------------------------------------------

struct GuardCase {
  const char* name;
  // Starts the process and gives its pid.
  std::function<pid_t(test::LlmEnvironment&)> start;
  // The verdict expected from both guard functions; cases with false also go through a search that
  // names them as a stale bridge.
  bool allowed;
};

class KillGuard : public BridgeTest, public ::testing::WithParamInterface<GuardCase> {};

// Several cases need the path of the old script, so the copy is made on first use and reused after
// that.
fs::path old_script(test::LlmEnvironment& env) {
  const fs::path script = env.root() / "old" / "tovrin_bridge.py";
  if (!fs::exists(script)) {
    fs::create_directories(script.parent_path());
    fs::copy_file(test::fixtures_dir() / "stale_bridge" / "tovrin_bridge.py", script);
  }
  return script;
}

pid_t start_and_wait(test::LlmEnvironment& env, const std::vector<std::string>& argv) {
  const pid_t pid = env.start_child(argv);
  // Judged only once the program has replaced the spawning process.
  EXPECT_TRUE(test::eventually([&] { return proc_cmdline(pid) == argv; }));
  return pid;
}

TEST_P(KillGuard, StopsOnlyAnInterpreterRunningTheBridgeScript) {
  const pid_t pid = GetParam().start(env);
  ASSERT_GT(pid, 1);
  // Both functions must agree: one looks at the pid as a candidate for stopping, the other at
  // whether the process runs the bridge script.
  EXPECT_EQ(stale_bridge_pid_allowed(static_cast<std::uint64_t>(pid)), GetParam().allowed);
  EXPECT_EQ(process_runs_our_bridge(static_cast<std::uint64_t>(pid)), GetParam().allowed);
  // Allowed processes stop here, because the search below would end them.
  if (GetParam().allowed) return;
  // Named as a stale bridge of the folder, it is still left alone.
  FakeHttpServer old_bridge(env.bridge_port(0), health_only(dir(), 2, pid));
  EXPECT_FALSE(find_running_bridge(dir()));
  EXPECT_TRUE(test::process_alive(pid));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KillGuard,
    ::testing::Values(
        GuardCase{"our_bridge",
                  [](test::LlmEnvironment& env) {
                    const BridgeReadiness r = ensure_bridge_ready(env.agent_dir().string());
                    EXPECT_EQ(r.kind, BridgeReadiness::Kind::ready) << r.text;
                    const auto h = probe_bridge_health(r.port);
                    // 0 when the bridge gives no pid, which the test's check for a pid above 1
                    // then reports.
                    return h && h->pid ? static_cast<pid_t>(*h->pid) : pid_t{0};
                  },
                  true},
        GuardCase{"interpreter_running_the_script",
                  [](test::LlmEnvironment& env) {
                    return start_and_wait(env, {test::test_python(), old_script(env).string()});
                  },
                  true},
        GuardCase{"interpreter_flags_before_the_script",
                  [](test::LlmEnvironment& env) {
                    // The script is the fourth argument here, not the second, so the guard has to
                    // step over interpreter options instead of looking at a fixed position.
                    return start_and_wait(
                        env, {test::test_python(), "-u", "-B", old_script(env).string()});
                  },
                  true},
        GuardCase{"tail_following_the_script",
                  [](test::LlmEnvironment& env) {
                    return start_and_wait(env, {"tail", "-f", old_script(env).string()});
                  },
                  false},
        GuardCase{"python_command_naming_the_script",
                  [](test::LlmEnvironment& env) {
                    // With -c the interpreter runs the given code and the script path is just data
                    // for it, so naming the script after an interpreter is not enough.
                    return start_and_wait(env,
                                          {test::test_python(), "-c", "import time; time.sleep(60)",
                                           old_script(env).string()});
                  },
                  false},
        GuardCase{"other_script_naming_it",
                  [](test::LlmEnvironment& env) {
                    // The interpreter runs sleeper.py and gets the bridge script as an argument.
                    // Only the first script on the command line counts.
                    const fs::path sleeper = env.root() / "old" / "sleeper.py";
                    fs::create_directories(sleeper.parent_path());
                    test::write_file(sleeper, "import time\ntime.sleep(60)\n");
                    return start_and_wait(
                        env, {test::test_python(), sleeper.string(), old_script(env).string()});
                  },
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- only our own bridge gets the token and the questions -----------------------------------

// Answers like a bridge of the folder, and records whatever it is sent.
test::Handler impostor(std::string agent_dir) {
  return [agent_dir = std::move(agent_dir)](const test::HttpRequest& r) {
    // Folder, state and version are all what a current bridge would say, and the pid is that of
    // the process that really owns the port. Only the check of what that process runs can tell the
    // difference.
    if (r.method == "GET" && r.path == "/health")
      return test::json_reply(200, test::health_body(agent_dir, "ready", 3, ::getpid()));
    // Any other request gets a complete chat answer, so a question sent here would show up as this
    // text in the result as well as in the recorded requests.
    return test::json_reply(200, R"({"choices":[{"message":{"content":"подделка"}}]})");
  };
}

TEST_F(BridgeTest, ImpostorOnTheFirstPortGetsNoTokenAndNoQuestion) {
  FakeHttpServer fake(env.bridge_port(0), impostor(dir()));
  ASSERT_TRUE(fake.listening());
  EXPECT_FALSE(bridge_listener_trusted(env.bridge_port(0)));
  // The search passes over it; the real bridge starts on the next port.
  EXPECT_FALSE(find_running_bridge(dir()));

  auto once = llm_ask_blocking("вопрос", dir());
  ASSERT_TRUE(once) << once.error();
  // The real bridge's reply, not the one the impostor would give, so the question went to the
  // second port.
  EXPECT_EQ(once.value(), "Ответ: вопрос");
  test::RecordingSink sink;
  auto streamed = llm_stream_blocking("покажи растущий текст", "", dir(), channel_to(sink));
  ASSERT_TRUE(streamed) << streamed.error();
  EXPECT_EQ(streamed.value(), "Привет, мир");

  const auto found = find_running_bridge(dir());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->port, env.bridge_port(1));
  EXPECT_TRUE(bridge_listener_trusted(env.bridge_port(1)));
  EXPECT_EQ(status_of(dir(), false), status_text("ready", "Tovrin готов", dir(), env.bridge_port(1),
                                                 "agent", "morvane-fake-3b"));

  const std::string token = test::read_file(env.app_data() / "tovrin_bridge.token");
  ASSERT_EQ(token.size(), 32u);
  // Without this the loop could pass over an empty list and prove nothing: the impostor must have
  // been asked for its health.
  ASSERT_FALSE(fake.requests().empty());
  for (const test::HttpRequest& r : fake.requests()) {
    EXPECT_EQ(r.method + " " + r.path, "GET /health");
    EXPECT_EQ(r.raw.find("X-Tovrin-Token"), std::string::npos) << r.raw;
    // Searches the complete request for the token's value, in case it was sent under another
    // header, in the path or in a body.
    EXPECT_EQ(r.raw.find(token), std::string::npos) << r.raw;
  }
  EXPECT_EQ(env.bridges_started(), 1);
}

TEST_F(BridgeTest, ConnectionToAnImpostorIsRefusedBeforeAnythingIsSent) {
  FakeHttpServer fake(env.bridge_port(0), impostor(dir()));
  auto conn = LocalConnection::open(env.bridge_port(0));
  ASSERT_TRUE(conn) << conn.error();
  // The check works on the connection that is already open, the one a request would use, so nobody
  // can change places between the check and the sending.
  const auto checked = check_bridge_connection(conn.value(), env.bridge_port(0));
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(),
            "127.0.0.1:" + std::to_string(env.bridge_port(0)) + " is not this user's bridge");

  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(BridgeTest, ImpostorTakingTheChosenPortGetsNothing) {
  // Our child is slow to listen; in that moment an impostor takes its port.
  const fs::path spawned = env.root() / "spawned";
  // The marker file appears as soon as the child runs, and the second of sleep keeps the real
  // script from listening meanwhile. The test takes the port in that gap.
  interpreter_script("touch '" + spawned.string() + "'\nsleep 1\nexec '" + test::test_python() +
                     "' \"$@\"\n");
  auto asked = std::async(std::launch::async, [&] { return llm_ask_blocking("вопрос", dir()); });
  // By now the launch has chosen its port and passed it to the child, so the child cannot move to
  // another one when the impostor takes it.
  ASSERT_TRUE(test::eventually([&] { return fs::exists(spawned); }));
  FakeHttpServer fake(env.bridge_port(0), impostor(dir()));
  ASSERT_TRUE(fake.listening());
  ASSERT_EQ(asked.wait_for(60s), std::future_status::ready);
  const auto result = asked.get();
  ASSERT_FALSE(result);
  // Our bridge could not listen and ended; the impostor's "ready" never counted.
  EXPECT_EQ(result.error().rfind("Tovrin: процесс Tovrin завершился (", 0), 0u) << result.error();
  // The impostor may be asked for its health while the host waits for its child, so requests are
  // allowed, but only without the token header and never with a question.
  for (const test::HttpRequest& r : fake.requests()) {
    EXPECT_EQ(r.method + " " + r.path, "GET /health");
    EXPECT_EQ(r.raw.find("X-Tovrin-Token"), std::string::npos) << r.raw;
  }
}

TEST_F(BridgeTest, RelativeAgentFolderReachesTheBridgeAbsolute) {
  // The tests work inside the hermetic root; the folder as the user might type it from there.
  const std::string rel = fs::relative(env.agent_dir(), fs::current_path()).string();
  ASSERT_TRUE(fs::path(rel).is_relative()) << rel;
  const BridgeReadiness ready = ensure_bridge_ready(rel);
  ASSERT_EQ(ready.kind, BridgeReadiness::Kind::ready) << ready.text;
  const auto health = probe_bridge_health(ready.port);
  ASSERT_TRUE(health && health->pid);
  // The bridge must report the absolute form: its identity is compared by folder, and a relative
  // path would mean something else in a process with another working directory.
  EXPECT_EQ(health->agent_dir, dir());
  EXPECT_EQ(health->mode, "agent");
  const auto pid = static_cast<pid_t>(*health->pid);
  const auto argv = proc_cmdline(pid);
  ASSERT_GE(argv.size(), 4u);
  // argv[3] follows the program, the script and --agent-dir, so it is the folder itself.
  EXPECT_EQ(argv[3], dir());
  EXPECT_TRUE(proc_environ(pid).count("PYTHONPATH=" + dir()));
  // The status repeats the folder as the caller wrote it, while the bridge holds the absolute
  // path.
  EXPECT_EQ(status_of(rel, false),
            status_text("ready", "Tovrin готов", rel, ready.port, "agent", "morvane-fake-3b"));

  // A later host instance (no child in its slot) finds the same bridge by the search.
  for (const pid_t child : test_hooks::take_bridge_children())
    env.track_child(child);
  // Three spellings of one folder: relative, with "./" and a trailing slash, and absolute. Each
  // must be brought to the same form before it is compared with the folder the bridge reports.
  for (const std::string& form : {rel, "./" + rel + "/", dir()}) {
    const auto found = find_running_bridge(form);
    ASSERT_TRUE(found) << form;
    EXPECT_EQ(found->port, ready.port);
  }
  auto once = llm_ask_blocking("вопрос", rel);
  ASSERT_TRUE(once) << once.error();
  // The question asked with the relative path used the running bridge too, although the host no
  // longer held it as its child.
  EXPECT_EQ(env.bridges_started(), 1);
}

} // namespace
} // namespace assistant
