// The GTK-free half of the bridge: message decoding, routing, answers, channels, events.
#include "core/router.h"
#include "framework/process.h"
#include "framework/runtime.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <fcntl.h>
#include <unistd.h>
#include <mutex>
#include <thread>

using framework::Json;
using framework::core::Caller;
using framework::core::EventHub;
using framework::core::Router;

namespace {

// Stands in for a page's delivery queue. Each pushed text is parsed back to JSON, so tests compare
// decoded messages in the order they arrived. The lock covers pushes from a worker thread; tests
// read items without it, which holds only once the pushing thread has been joined or was the
// test's own.
struct FakeSink : framework::DeliverySink {
  std::mutex m;
  std::vector<Json> items;
  void push(std::string item) override {
    std::lock_guard lock(m);
    items.push_back(Json::parse(item));
  }
};

// One router with its permission table, sink and recorded replies. Members are built in order, so
// acl must stay above router, whose constructor takes it. Tests may still add permissions
// afterwards, as the tray test does.
struct Harness {
  framework::PermissionTable acl;
  Router router{acl, "k3y"};
  std::shared_ptr<FakeSink> sink = std::make_shared<FakeSink>();
  std::vector<Json> replies;

  Harness() { acl.allow("plugin:window|minimize", "main"); }

  // The reply callback captures this, so the harness must outlive every invocation made from the
  // caller. A test that keeps an invocation declares it after the harness, so that it is destroyed
  // first.
  Caller caller(std::string window = "main", bool from_assets = true) {
    Caller c;
    c.window_label = c.webview_label = window;
    c.from_assets = from_assets;
    c.sink = sink;
    c.reply = [this](Json reply) { replies.push_back(std::move(reply)); };
    return c;
  }
  void send(const Json& msg, Caller c) { router.handle(std::move(c), framework::to_text(msg)); }
  void send(const Json& msg) { send(msg, caller()); }
};

// Builds a well-formed message with the key the harness expects. The fixed id 7 is what a queued
// answer carries back, as the channel test checks.
Json call(std::string cmd, Json args = Json::object(), std::string key = "k3y") {
  return {{"k", key}, {"i", 7}, {"c", cmd}, {"a", args}};
}

// Each case gets a fresh harness, so exactly one reply shows that a bad message is answered once.
// The last three inputs fail on their form and get a different error from those with a wrong key
// or a foreign document.
TEST(Router, RefusesMessagesThatAreNotFromTheProgramsPages) {
  struct Case {
    const char* name;
    std::string text;
    bool from_assets;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"wrong key", framework::to_text(call("greet", {}, "other")), true, "IPC message refused"},
      {"no key", R"({"i":1,"c":"greet"})", true, "IPC message refused"},
      {"foreign document", framework::to_text(call("greet")), false, "IPC message refused"},
      {"not json", "{", true, "malformed IPC message"},
      {"no command", R"({"k":"k3y","i":1})", true, "malformed IPC message"},
      {"negative id", R"({"k":"k3y","i":-1,"c":"x"})", true, "malformed IPC message"},
  };
  for (const auto& c : cases) {
    Harness h;
    bool ran = false;
    // The assignment does two jobs: it records that the handler ran, and its value true claims the
    // command.
    h.router.set_program_handler([&](const framework::Invocation&) { return ran = true; });
    h.router.handle(h.caller("main", c.from_assets), c.text);
    ASSERT_EQ(h.replies.size(), 1u) << c.name;
    EXPECT_EQ(h.replies[0], Json({{"err", c.error}})) << c.name;
    EXPECT_FALSE(ran) << c.name;
  }
}

// Returning false means the program does not know the command; the router then writes the error
// itself, with the command's name in it.
TEST(Router, UnknownProgramCommandIsNotFound) {
  Harness h;
  h.router.set_program_handler([](const framework::Invocation&) { return false; });
  h.send(call("x"));
  ASSERT_EQ(h.replies.size(), 1u);
  EXPECT_EQ(h.replies[0], Json({{"err", "Command x not found"}}));
}

// Permission goes by the full command text together with the window label: minimize is allowed for
// "main" yet denied for "overlay". A plugin command without a "|" part is denied in the same way.
TEST(Router, BuiltinCommandsPassThePermissionTable) {
  struct Case {
    const char* cmd;
    const char* window;
    Json reply;
  };
  const std::vector<Case> cases = {
      {"plugin:window|minimize", "main", {{"ok", "minimized"}}},
      {"plugin:window|set_title", "main", {{"err", "Command plugin:window|set_title not allowed by ACL"}}},
      {"plugin:window|minimize", "overlay", {{"err", "Command plugin:window|minimize not allowed by ACL"}}},
      {"plugin:nothing", "main", {{"err", "Command plugin:nothing not allowed by ACL"}}},
  };
  for (const auto& c : cases) {
    Harness h;
    // The handler is registered under the plugin's name and sees only the part after the bar, so
    // "plugin:window|minimize" arrives here as "minimize".
    h.router.add_builtin("window", [](const std::string& cmd, const framework::Invocation& inv) {
      if (cmd != "minimize") return false;
      inv.resolve("minimized");
      return true;
    });
    h.send(call(c.cmd), h.caller(c.window));
    ASSERT_EQ(h.replies.size(), 1u) << c.cmd;
    EXPECT_EQ(h.replies[0], c.reply) << c.cmd;
  }
}

// The permission check passes here but no builtin is registered for "tray", so the answer differs
// from the ACL error. That tells a missing implementation apart from a missing permission.
TEST(Router, AllowedButUnimplementedBuiltinSaysNotSupported) {
  Harness h;
  h.acl.allow("plugin:tray|new", "main");
  h.send(call("plugin:tray|new"));
  EXPECT_EQ(h.replies.at(0), Json({{"err", "Command plugin:tray|new not supported"}}));
}

// Neither the command nor the window "overlay" is in the permission table, and the command still
// runs. Only names with the plugin prefix are looked up there.
TEST(Router, ProgramCommandsSkipThePermissionTableAndSeeTheCaller) {
  Harness h;
  std::string seen;
  h.router.set_program_handler([&](const framework::Invocation& inv) {
    seen = inv.window_label() + ":" + inv.args()["name"].get<std::string>();
    inv.resolve(nullptr);
    return true;
  });
  h.send(call("set_tray_unread", {{"name", "n"}}), h.caller("overlay"));
  EXPECT_EQ(seen, "overlay:n");
  EXPECT_EQ(h.replies.at(0), Json({{"ok", nullptr}}));
}

// With a channel among the arguments, the direct reply is only {"later": true}. The real answer
// travels through the sink, the same queue as the channel's messages, so it cannot overtake them.
TEST(Router, ChannelCallAnswersThroughTheQueueBehindItsMessages) {
  Harness h;
  framework::Invocation kept;
  h.router.set_program_handler([&](const framework::Invocation& inv) {
    // The copy keeps the call open after the handler returns. Without it the last reference would
    // go away and the call would be answered with an error.
    kept = inv;
    return true;
  });
  h.send(call("stream", {{"onEvent", "__CHANNEL__:42"}}));
  ASSERT_EQ(h.replies.size(), 1u);
  EXPECT_EQ(h.replies[0], Json({{"later", true}}));
  auto ch = kept.channel("onEvent");
  ASSERT_TRUE(ch.has_value());
  // Sends and answer come from one thread, so their order is fixed: a message arrives as [0,
  // channel id, value] and the answer as [1, call id, value]. The join below must come before the
  // sink is read.
  std::thread worker([&] {
    for (int i = 0; i < 1000; ++i) ch->send(i);
    kept.resolve("done");
  });
  worker.join();
  kept.resolve("again"); // later answers are ignored
  // 1000 channel messages and one answer make 1001; the second resolve adds nothing.
  ASSERT_EQ(h.sink->items.size(), 1001u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(h.sink->items[i], Json::array({0, 42, i}));
  EXPECT_EQ(h.sink->items.back(), Json::array({1, 7, "done"}));
}

// A message handed over as a value goes through the same checks as its text, and its
// string arguments can be moved on without a copy.
TEST(Router, MessageAsAValueIsCheckedAndItsStringsMoveToTheCommand) {
  Harness h;
  const char* seen_data = nullptr;
  std::string taken;
  h.router.set_program_handler([&](const framework::Invocation& inv) {
    // Only the address of the string's buffer is noted, to compare with the sender's once the
    // string has moved on.
    seen_data = inv.args()["name"].get_ref<const std::string&>().data();
    auto name = framework::args::take_string(inv, "name");
    // The comma expression rejects the call and then returns true, since a rejected command still
    // counts as handled.
    if (!name) return inv.reject(name.error()), true;
    taken = std::move(name.value());
    // Taking a string leaves null in the arguments, so each one can be taken once; a second
    // attempt fails like any argument of the wrong type.
    EXPECT_TRUE(inv.args()["name"].is_null());
    auto again = framework::args::take_string(inv, "name");
    EXPECT_FALSE(again.ok());
    inv.resolve(taken.size());
    return true;
  });
  // The text is far too long for a string's inline storage, so it lives on the heap and a move
  // passes on the same buffer. Equal addresses below therefore prove that no copy was made.
  Json msg = call("greet", {{"name", std::string(200000, 'x')}});
  const char* sent_data = msg["a"]["name"].get_ref<const std::string&>().data();
  h.router.handle_value(h.caller(), std::move(msg));
  EXPECT_EQ(seen_data, sent_data);
  EXPECT_EQ(taken.data(), sent_data);
  EXPECT_EQ(h.replies.at(0), Json({{"ok", 200000}}));

  // Wrong key, foreign document and a value that is no object: the errors match those for text
  // messages. Their replies follow the first one, at indexes 1 to 3.
  h.router.handle_value(h.caller(), call("greet", {{"name", "x"}}, "wrong"));
  h.router.handle_value(h.caller("main", false), call("greet", {{"name", "x"}}));
  h.router.handle_value(h.caller(), Json::array({1, 2}));
  EXPECT_EQ(h.replies.at(1), Json({{"err", "IPC message refused"}}));
  EXPECT_EQ(h.replies.at(2), Json({{"err", "IPC message refused"}}));
  EXPECT_EQ(h.replies.at(3), Json({{"err", "malformed IPC message"}}));
}

// The handler claims the command but neither answers nor keeps the invocation. When its last
// reference goes, the call is answered with an error, so the page does not wait forever.
TEST(Router, DroppedInvocationIsStillAnswered) {
  Harness h;
  h.router.set_program_handler([](const framework::Invocation&) { return true; });
  h.send(call("forgetful"));
  ASSERT_EQ(h.replies.size(), 1u);
  EXPECT_EQ(h.replies[0], Json({{"err", "Command forgetful ended without an answer"}}));
}

// Invocations are built by hand here, without a router, so that the argument decoders are tested
// alone.
TEST(Args, DecodesRequiredAndOptionalKeys) {
  auto make = [](Json args) {
    auto s = std::make_shared<framework::CallState>();
    s->command = "cmd";
    s->args = std::move(args);
    s->answered = true; // nothing to answer here
    return framework::Invocation(s);
  };
  namespace a = framework::args;
  // Both ends of the 32-bit range are accepted. The list below starts with 4294967296, one past
  // the top, which must be refused and not wrap to 0.
  EXPECT_EQ(a::u32(make({{"count", 4294967295u}}), "count").value(), 4294967295u);
  EXPECT_EQ(a::u32(make({{"count", 0}}), "count").value(), 0u);
  for (Json bad : {Json(4294967296ull), Json(-1), Json(1.5), Json("3"), Json(nullptr), Json(true)}) {
    auto r = a::u32(make({{"count", bad}}), "count");
    ASSERT_FALSE(r.ok()) << bad.dump();
    EXPECT_EQ(r.error().rfind("invalid args `count` for command `cmd`: ", 0), 0u) << r.error();
  }
  EXPECT_FALSE(a::u32(make(Json::object()), "count").ok());
  EXPECT_FALSE(a::boolean(make({{"enabled", "true"}}), "enabled").ok());
  EXPECT_TRUE(a::boolean(make({{"enabled", false}, {"extra", 1}}), "enabled").ok());
  // A missing key and an explicit null both decode to an empty optional. A value of another type
  // is an error and is not treated as absent.
  EXPECT_FALSE(a::opt_string(make(Json::object()), "agentDir").value().has_value());
  EXPECT_FALSE(a::opt_string(make({{"agentDir", nullptr}}), "agentDir").value().has_value());
  EXPECT_FALSE(a::opt_string(make({{"agentDir", 3}}), "agentDir").ok());
  EXPECT_EQ(*a::opt_string(make({{"agentDir", "/x"}}), "agentDir").value(), "/x");
  EXPECT_FALSE(a::channel(make({{"onEvent", "__CHANNEL__:x"}}), "onEvent").ok());
  EXPECT_FALSE(a::string(make(Json::array()), "name").ok());
}

// The marker must start the text and be followed by digits up to the end. 99999999999 is all
// digits but does not fit in 32 bits, and a bare number is no reference.
TEST(ChannelRef, ParsesOnlyTheExactForm) {
  EXPECT_EQ(framework::parse_channel_ref("__CHANNEL__:12").value(), 12u);
  for (Json bad : {Json("__CHANNEL__:"), Json("__CHANNEL__:1a"), Json("__CHANNEL__:-1"), Json("x__CHANNEL__:1"),
                   Json("__CHANNEL__:99999999999"), Json(12)})
    EXPECT_FALSE(framework::parse_channel_ref(bad).has_value()) << bad.dump();
}

// The number given last to listen comes back as the second element of each delivered message,
// while the id that listen returns goes inside it and is what unlisten takes.
TEST(EventHub, DeliversToListenersByNameAndTarget) {
  EventHub hub;
  auto main_sink = std::make_shared<FakeSink>();
  auto overlay_sink = std::make_shared<FakeSink>();
  auto a = hub.listen({"main", "main", main_sink, "tv-overlay", 5});
  hub.listen({"overlay", "overlay", overlay_sink, "tv-overlay", 9});
  hub.listen({"overlay", "overlay", overlay_sink, "other", 10});
  hub.emit("tv-overlay", Json{{"x", 1}});
  // The third argument limits delivery to "overlay", so main_sink stays at one item while
  // overlay_sink gets its second.
  hub.emit("tv-overlay", 2, "overlay");
  ASSERT_EQ(main_sink->items.size(), 1u);
  EXPECT_EQ(main_sink->items[0], Json::array({3, 5, {{"event", "tv-overlay"}, {"id", a}, {"payload", {{"x", 1}}}}}));
  ASSERT_EQ(overlay_sink->items.size(), 2u);
  EXPECT_EQ(overlay_sink->items[1][2]["payload"], 2);
  // A page cannot take back another page's listener.
  hub.unlisten("overlay", a);
  EXPECT_EQ(hub.count(), 3u);
  hub.unlisten("main", a);
  // Dropping the webview removes both of its listeners at once, including the one for "other" that
  // never fired.
  hub.drop_webview("overlay");
  EXPECT_EQ(hub.count(), 0u);
}

// Accepted names use letters, "-", "_", ":" and "/". Empty text, spaces, quotes, dots and
// non-ASCII letters are refused.
TEST(EventNames, AcceptOnlyTheSafeAlphabet) {
  for (auto ok : {"tray://toggle-mute", "tv-overlay", "deep-link://new-url", "a_b:c"})
    EXPECT_TRUE(framework::core::valid_event_name(ok)) << ok;
  for (auto bad : {"", "a b", "x\"y", "ü", "a.b"}) EXPECT_FALSE(framework::core::valid_event_name(bad)) << bad;
}

TEST(Runtime, BlockingWorkResumesOnAWorkerAndThePoolGrows) {
  framework::Runtime rt(2);
  std::mutex m;
  std::condition_variable cv;
  int done = 0;
  constexpr int kTasks = 16;
  std::atomic<int> inside{0}, peak{0};
  for (int i = 0; i < kTasks; ++i) {
    // The lambda is a coroutine and captures nothing on purpose: the closure dies at the end of
    // this statement, while the coroutine may run on. Parameters are kept in the coroutine's
    // frame, so i is copied there and the rest refer to the test's locals.
    rt.spawn([](framework::Runtime& rt, int i, std::mutex& m, std::condition_variable& cv, int& done,
                std::atomic<int>& inside, std::atomic<int>& peak) -> framework::Task {
      int v = co_await rt.blocking([&] {
        int now = ++inside;
        int p = peak.load();
        // Raises peak to now unless another thread has already stored as much. A failed exchange
        // reloads p, so with now 5 and p 3 the loop ends either by storing 5 or on seeing 5 or
        // more.
        while (now > p && !peak.compare_exchange_weak(p, now)) {}
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        --inside;
        return i * 2;
      });
      EXPECT_EQ(v, i * 2);
      std::lock_guard lock(m);
      ++done;
      cv.notify_all();
    }(rt, i, m, cv, done, inside, peak));
  }
  std::unique_lock lock(m);
  // The time limit only guards against a hang. Two jobs at a time would need about 800 ms and pass
  // it too, so peak is what proves that the pool grew.
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return done == kTasks; }));
  // Sixteen sleeping jobs ran side by side, not two at a time.
  EXPECT_EQ(peak.load(), kTasks);
}

} // namespace

namespace {
// Jobs that own memory survive the await (g++ 12 destroys co_await temporaries twice).
framework::Task owning_job(framework::Runtime& rt, std::string text, std::promise<std::string>& out) {
  // The job owns its text, twice the 64 characters given, and has a name so that it is not a
  // temporary inside the await expression.
  auto job = [copy = text + text] { return copy + "!"; };
  out.set_value(co_await rt.blocking(job));
}
} // namespace

TEST(Runtime, NamedJobsThatOwnMemory) {
  framework::Runtime rt(2);
  // The tasks hold references to these promises, so the vector gets its full size first and must
  // not grow afterwards.
  std::vector<std::promise<std::string>> results(8);
  for (auto& p : results) rt.spawn(owning_job(rt, std::string(64, 'x'), p));
  for (auto& p : results) EXPECT_EQ(p.get_future().get(), std::string(128, 'x') + "!");
}

TEST(SpawnProcess, ChildGetsOnlyTheStandardDescriptors) {
  // A descriptor without close-on-exec, as one inherited from whoever started the program.
  int leaked = ::fcntl(0, F_DUPFD, 50);
  ASSERT_GE(leaked, 50);
  char out[] = "/tmp/fw-spawn-XXXXXX";
  int fd = mkstemp(out);
  // Only the file's name is needed: the shell in the child opens it again for the output of ls.
  ASSERT_GE(fd, 0);
  ::close(fd);
  framework::SpawnOptions o;
  auto pid = framework::spawn_process({"sh", "-c", std::string("ls /proc/self/fd > ") + out}, o);
  ASSERT_TRUE(pid.ok()) << pid.error();
  // Waiting for the child comes first, so that the listing is complete when it is read.
  EXPECT_EQ(framework::wait_process(pid.value()), 0);
  std::ifstream in(out);
  std::vector<std::string> fds;
  for (std::string line; std::getline(in, line);) fds.push_back(line);
  ::close(leaked);
  ::unlink(out);
  // 0, 1, 2 and the one ls opens to read the folder.
  EXPECT_LE(fds.size(), 4u) << fds.size();
  for (const auto& f : fds) EXPECT_NE(f, std::to_string(leaked));
}
