// The host's handlers and command table against stand-ins of the framework.
#include "fakes.h"
#include "host/app.h"

#include <gtest/gtest.h>

#include <future>
#include <sys/stat.h>
#include <unistd.h>

using fakes::Call;
using fakes::FakeApp;
using framework::Json;

namespace {

// Every test starts from the same state: a fake app with one window labelled "main", registered as
// the host's application. close_to_tray is a global of the host, so SetUp puts it back to true
// because an earlier test may have left it false. TearDown clears the application pointer because
// `app` dies with the fixture.
struct HostTest : ::testing::Test {
  FakeApp app;
  fakes::FakeWindow* main = nullptr;
  void SetUp() override {
    main = &app.add_window("main");
    host::set_application(&app);
    host::close_to_tray = true;
  }
  void TearDown() override { host::set_application(nullptr); }

  // Sends one command as if from `window` and blocks until its answer arrives. An unrecognised
  // command gives a plain string instead of an object with "ok" or "err", so a comparison with an
  // expected reply fails instead of hanging in wait().
  Json run(const std::string& cmd, Json args, std::string window = "main") {
    Call c(cmd, std::move(args), std::move(window));
    bool known = host::dispatch_command(c.inv());
    if (!known) return "not known";
    return c.wait();
  }
};

TEST_F(HostTest, NameMatchingIsExact) {
  // Near misses of real names: other case, trailing space or newline, a cut-off name, one
  // character too many. The longest name accepted below, tovrin_browser_login_cancel, has 27
  // characters, so the 28-character entries are just past it, one sharing its whole text and one
  // sharing nothing.
  const std::vector<std::string> unknown = {"Greet", "greet ", "detect_game ", "", "gree", "wg_status\n",
                                            std::string(28, 'a'), "tovrin_browser_login_cancel_", "plugin:greet"};
  for (const auto& name : unknown) {
    Call c(name, Json::object());
    EXPECT_FALSE(host::dispatch_command(c.inv())) << '"' << name << '"';
    EXPECT_FALSE(c.state->answered.load()) << name;
    // No handler took the call, so nothing else will ever mark it answered.
    c.state->answered = true;
  }
  for (const char* name : {"greet", "wg_status", "tovrin_llm", "detect_game", "set_tray_unread", "wg_tunnel_state",
                           "tovrin_llm_stream", "tovrin_llm_status", "set_close_to_tray", "wg_install_tunnel",
                           "wg_uninstall_tunnel", "list_capture_windows", "set_exclude_from_capture",
                           "tovrin_browser_login_cancel"}) {
    // Empty arguments are enough here: a known name returns true even when its handler then
    // answers with an argument error, as greet does without a name.
    Call c(name, Json::object());
    EXPECT_TRUE(host::dispatch_command(c.inv())) << name;
    c.wait();
  }
}

TEST_F(HostTest, QuickAndTaskAnswers) {
  struct Case {
    const char* cmd;
    Json args;
    Json reply;
  };
  // Unknown keys such as "x" are ignored, an optional key may be missing, and a value of the wrong
  // type is refused without conversion: the string "false" is not taken for a boolean.
  const std::vector<Case> cases = {
      {"greet", {{"name", "Ann"}}, {{"ok", "Hello, Ann! You've been greeted from C++!"}}},
      {"greet", Json::object(), {{"err", "invalid args `name` for command `greet`: missing required key name"}}},
      {"wg_status", {{"x", 1}}, {{"ok", {{"supported", false}, {"installed", false}, {"path", nullptr}}}}},
      {"wg_tunnel_state", {{"name", "t"}}, {{"ok", "unknown"}}},
      {"list_capture_windows", {{"withThumbs", true}}, {{"ok", Json::array()}}},
      {"list_capture_windows", Json::object(), {{"ok", Json::array()}}},
      {"set_close_to_tray", {{"enabled", "false"}},
       {{"err", "invalid args `enabled` for command `set_close_to_tray`: expected a boolean, got string"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.cmd, c.args), c.reply) << c.cmd << " " << c.args.dump();
  auto install = run("wg_install_tunnel", {{"name", "t"}});
  // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
  // rest of the message free. Arguments are read before the platform refusal: without `conf` the
  // error names the argument, and with both present the refusal below comes back.
  EXPECT_EQ(install["err"].get<std::string>().rfind("invalid args `conf`", 0), 0u) << install;
  EXPECT_EQ(run("wg_install_tunnel", {{"name", "t"}, {"conf", "c"}}),
            Json({{"err", "LAN-комнаты пока работают только в приложении для Windows"}}));
}

TEST_F(HostTest, TrayUnreadTooltipsAndAttention) {
  // The list owns the tray through a pointer, and this reference goes to the tray itself. It stays
  // usable until the list is cleared near the end of the test.
  auto& tray = *app.trays.emplace_back(std::make_unique<fakes::FakeTray>(&app, framework::TrayConfig{"tv-tray", "Tovrin Vyre"}));
  struct Case {
    Json args;
    std::string tooltip;
    bool attention;
  };
  // The count drives the number in the tooltip, and the mention flag alone drives the request for
  // attention. Count 0 with a mention keeps the plain title yet still asks for attention; count 12
  // without one changes the title and leaves the window alone.
  const std::vector<Case> cases = {
      {{{"count", 0}, {"mention", true}}, "Tovrin Vyre", true},
      {{{"count", 12}, {"mention", false}}, "Tovrin Vyre — 12 непрочитанных", false},
      {{{"count", 3}, {"mention", true}}, "Tovrin Vyre — 3 непрочитанных, есть упоминания", true},
  };
  for (const auto& c : cases) {
    // The fake window accumulates its calls, so without this a request from the previous case
    // would count for the next one.
    main->calls.clear();
    EXPECT_EQ(run("set_tray_unread", c.args), Json({{"ok", nullptr}}));
    EXPECT_EQ(tray.tooltip(), c.tooltip);
    EXPECT_EQ(!main->calls.empty(), c.attention) << c.args;
    if (c.attention) EXPECT_EQ(main->attention, framework::Attention::Informational);
  }
  // A focused window is not asked for attention.
  main->focused = true;
  main->calls.clear();
  // This call also sets the tooltip to the text for 1 unread with a mention, which is the baseline
  // for the rejected calls below. Those cover a missing flag, 4294967296 (one more than 32
  // unsigned bits can hold), a string for the flag and a negative count.
  run("set_tray_unread", {{"count", 1}, {"mention", true}});
  EXPECT_TRUE(main->calls.empty());
  // Bad arguments change nothing.
  for (Json bad : {Json{{"count", 12}}, Json{{"count", 4294967296ull}, {"mention", false}},
                   Json{{"count", 2}, {"mention", "yes"}}, Json{{"count", -1}, {"mention", false}}}) {
    auto r = run("set_tray_unread", bad);
    EXPECT_TRUE(r.contains("err")) << bad;
    EXPECT_EQ(tray.tooltip(), "Tovrin Vyre — 1 непрочитанных, есть упоминания");
  }
  // No tray and no window: still null.
  app.trays.clear();
  // `tray` refers to an object that the cleared list owned, so nothing after this may touch it.
  app.wins.clear();
  EXPECT_EQ(run("set_tray_unread", {{"count", 5}, {"mention", true}}), Json({{"ok", nullptr}}));
}

TEST_F(HostTest, ExcludeFromCaptureOnlyForTheMainWindow) {
  EXPECT_EQ(run("set_exclude_from_capture", {{"enabled", true}}), Json({{"ok", true}}));
  EXPECT_EQ(main->calls.back(), "protect");
  // The label of the calling window decides. A request from "overlay" is answered with false, not
  // with an error, and the empty call list shows that it was not applied to the main window
  // instead.
  app.add_window("overlay");
  main->calls.clear();
  EXPECT_EQ(run("set_exclude_from_capture", {{"enabled", true}}, "overlay"), Json({{"ok", false}}));
  EXPECT_TRUE(main->calls.empty());
  // A failure reported by the window comes back to the caller as "err" with its text unchanged.
  main->protect_error = "refused";
  EXPECT_EQ(run("set_exclude_from_capture", {{"enabled", false}}), Json({{"err", "refused"}}));
}

TEST_F(HostTest, CloseToTrayAndCancelCounter) {
  EXPECT_EQ(run("set_close_to_tray", {{"enabled", false}}), Json({{"ok", nullptr}}));
  EXPECT_FALSE(host::close_to_tray.load());
  // The counter is global and keeps its value between tests, so only the difference means
  // anything. Each cancel adds one even when no sign-in is running, and stray arguments don't
  // matter.
  auto before = host::login_generation.load();
  run("tovrin_browser_login_cancel", {{"ignored", 1}});
  run("tovrin_browser_login_cancel", Json::object());
  EXPECT_EQ(host::login_generation.load(), before + 2);
}

// The desktop's opener while a sign-in runs: a stand-in on PATH that opens nothing.
struct QuietOpener {
  std::string dir = "/tmp/tv-host-opener-XXXXXX";
  std::string saved_path;
  // The new directory goes first in PATH, so a lookup of xdg-open finds the script, which exits
  // with 0 and opens nothing. mkdtemp replaces the X characters in the buffer of `dir`, which is
  // why that member can't be const.
  QuietOpener() {
    dir = ::mkdtemp(dir.data());
    const std::string file = dir + "/xdg-open";
    if (FILE* f = std::fopen(file.c_str(), "w")) {
      std::fputs("#!/bin/sh\nexit 0\n", f);
      std::fclose(f);
    }
    ::chmod(file.c_str(), 0700);
    // The old value has to be copied before setenv, which may invalidate the pointer that getenv
    // returned.
    if (const char* p = std::getenv("PATH")) saved_path = p;
    ::setenv("PATH", (dir + ":/usr/bin:/bin").c_str(), 1);
  }
  ~QuietOpener() {
    ::setenv("PATH", saved_path.c_str(), 1);
    // The script must go first, since rmdir removes only an empty directory.
    std::remove((dir + "/xdg-open").c_str());
    ::rmdir(dir.c_str());
  }
};

// Holds every runtime worker until released, so a task spawned meanwhile starts late.
struct BusyWorkers {
  std::promise<void> release;
  // A shared future lets several workers wait for the one release. It is built from `release`, so
  // it must be declared after it.
  std::shared_future<void> go = release.get_future().share();
  std::atomic<int> waiting{0};
  // Returns only once `workers` tasks are blocked, so a task spawned afterwards can't slip onto a
  // free thread. The number has to match the runtime's worker threads: with more, the surplus
  // tasks never start and the loop below never ends; with fewer, a thread stays free.
  BusyWorkers(framework::Runtime& rt, int workers) {
    for (int i = 0; i < workers; ++i)
      rt.spawn([this] {
        ++waiting;
        go.wait();
      });
    while (waiting.load() < workers) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // May be called once per object, because a second set_value on the same promise throws.
  void done() { release.set_value(); }
};

// Shows that a sign-in is tied to its generation during dispatch, not when its task first runs.
// With both workers held, the start is dispatched, then the cancel moves the counter on, and only
// then does the task begin. If the task read the counter itself, it would see the new value, take
// itself for current and carry on.
TEST_F(HostTest, BrowserSignInTakesItsGenerationWhenTheCallArrives) {
  QuietOpener opener;
  struct Case {
    const char* name;
    std::vector<std::string> after_start; // delivered right after the start, before its task runs
    std::vector<Json> their_answers;
  };
  const Json cancelled = {{"err", "cancelled"}}, null = {{"ok", nullptr}};
  for (const Case& c : {Case{"cancel right after the start", {"tovrin_browser_login_cancel"}, {null}},
                        Case{"a second start right after the first, then a cancel",
                             {"tovrin_browser_login", "tovrin_browser_login_cancel"}, {cancelled, null}}}) {
    SCOPED_TRACE(c.name);
    main->calls.clear();
    BusyWorkers busy(app.rt, 2);
    Call first("tovrin_browser_login", {{"provider", "google"}});
    ASSERT_TRUE(host::dispatch_command(first.inv()));
    std::vector<std::unique_ptr<Call>> later;
    for (const auto& cmd : c.after_start) {
      // The second start has no provider and must still answer "cancelled" rather than an argument
      // error. Each Call is held by pointer so that it keeps its address while the vector grows.
      later.push_back(std::make_unique<Call>(cmd, Json::object()));
      ASSERT_TRUE(host::dispatch_command(later.back()->inv()));
    }
    // Answers may be awaited only from here on, because the sign-in tasks can't run while the
    // workers are held.
    busy.done();
    // The first is stale whenever its task begins: it ends at once and leaves the window alone.
    EXPECT_EQ(first.wait(), cancelled);
    for (std::size_t i = 0; i < later.size(); ++i) EXPECT_EQ(later[i]->wait(), c.their_answers[i]) << c.after_start[i];
    EXPECT_TRUE(main->calls.empty());
  }
}

TEST_F(HostTest, WindowEventsOfTheMainWindow) {
  struct Case {
    const char* label;
    framework::WindowEventKind kind;
    bool close_to_tray;
    bool prevented;
    std::vector<std::string> calls;
    std::optional<int> exit;
  };
  using K = framework::WindowEventKind;
  // Closing and exiting are separate steps. With close_to_tray on, a close request is prevented
  // and the window hidden; with it off, the request passes and no exit is asked for yet. Exit code
  // 0 comes with Destroyed, and only for "main".
  const std::vector<Case> cases = {
      {"main", K::CloseRequested, true, true, {"hide"}, std::nullopt},
      {"main", K::CloseRequested, false, false, {}, std::nullopt},
      {"main", K::Destroyed, true, false, {}, 0},
      {"main", K::Focused, true, false, {}, std::nullopt},
      {"overlay", K::CloseRequested, true, false, {}, std::nullopt},
      {"overlay", K::Destroyed, true, false, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    // A fresh app for each case keeps calls and exit codes apart. It is not the application
    // registered in SetUp, so the exit code shows that the handler reaches the app through the
    // window it was given.
    FakeApp a;
    auto& w = a.add_window(c.label);
    host::close_to_tray = c.close_to_tray;
    framework::WindowEvent e{c.kind};
    host::handle_window_event(w, e);
    EXPECT_EQ(e.close_prevented, c.prevented) << c.label;
    EXPECT_EQ(w.calls, c.calls) << c.label;
    EXPECT_EQ(a.exit_code, c.exit) << c.label;
  }
}

TEST_F(HostTest, SetupBuildsTheTrayAndHidesForAutostart) {
  app.argv = {"/usr/bin/tovrin-vyre", "--autostart"};
  app.cfg.icon = framework::Icon{1, 1, {1, 2, 3, 4}};
  ASSERT_TRUE(host::setup_app(app).ok());
  ASSERT_EQ(app.trays.size(), 1u);
  const auto& cfg = app.trays[0]->cfg;
  EXPECT_EQ(cfg.id, "tv-tray");
  EXPECT_EQ(cfg.tooltip, "Tovrin Vyre");
  ASSERT_TRUE(cfg.icon.has_value());
  std::vector<std::string> menu;
  // Each entry becomes one string, so a single comparison covers ids, texts, order and the place
  // of the separator.
  for (const auto& i : cfg.menu) menu.push_back(i.separator ? "---" : i.id + "=" + i.text);
  EXPECT_EQ(menu, (std::vector<std::string>{"open=Открыть Tovrin Vyre", "mute=Микрофон: вкл/выкл", "---", "quit=Выход"}));
  EXPECT_EQ(main->calls, std::vector<std::string>{"hide"});

  // This app has no windows and can't create a tray; setup must hand back the tray's error text as
  // its own result.
  FakeApp failing;
  failing.tray_error = "no tray";
  auto r = host::setup_app(failing);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "no tray");
}

TEST(AutostartFlag, OnlyTheExactArgument) {
  struct Case {
    std::vector<std::string> argv;
    bool flag;
  };
  // The whole argument must match, in the same case and with nothing after it. Position doesn't
  // matter: {"--autostart"} alone counts, so the first element is searched too and not skipped as
  // a program name.
  const std::vector<Case> cases = {{{"p", "--autostart"}, true},   {{"--autostart"}, true},
                                   {{"p", "x", "--autostart"}, true}, {{"p", "--autostart=1"}, false},
                                   {{"p", "--Autostart"}, false},  {{"p", "autostart"}, false},
                                   {{"p", "-autostart"}, false},   {{"p"}, false}};
  for (const auto& c : cases) EXPECT_EQ(host::has_autostart_flag(c.argv), c.flag) << c.argv.back();
}

TEST_F(HostTest, TrayMenuAndIconHandlers) {
  using framework::TrayIconEvent;
  fakes::FakeTray tray(&app, framework::TrayConfig{"tv-tray"});
  host::handle_tray_menu_event(app, "mute");
  host::handle_tray_menu_event(app, "mute");
  host::handle_tray_menu_event(app, "Open");
  // Three menu events gave two emissions: each "mute" emits the same event with a null payload,
  // and "Open" matches nothing because ids are case-sensitive.
  EXPECT_EQ(app.emitted.size(), 2u);
  EXPECT_EQ(app.emitted[0].first, "tray://toggle-mute");
  EXPECT_TRUE(app.emitted[0].second.is_null());
  EXPECT_TRUE(main->calls.empty());
  host::handle_tray_menu_event(app, "open");
  EXPECT_EQ(main->calls, (std::vector<std::string>{"unminimize", "show", "focus"}));

  struct Case {
    TrayIconEvent event;
    bool shows;
  };
  using K = TrayIconEvent::Kind;
  using B = framework::MouseButton;
  using S = framework::ButtonState;
  // Only the release of the left button shows the window. A full click brings both Down and Up, so
  // reacting to both would show it twice.
  const std::vector<Case> cases = {{{K::Click, B::Left, S::Up}, true},     {{K::Click, B::Left, S::Down}, false},
                                   {{K::Click, B::Right, S::Up}, false},   {{K::Click, B::Middle, S::Up}, false},
                                   {{K::DoubleClick, B::Left, S::Up}, false}, {{K::Enter}, false},
                                   {{K::Move}, false},                      {{K::Leave}, false}};
  for (const auto& c : cases) {
    main->calls.clear();
    host::handle_tray_icon_event(tray, c.event);
    EXPECT_EQ(!main->calls.empty(), c.shows);
  }
  host::handle_tray_menu_event(app, "quit");
  EXPECT_EQ(app.exit_code, 0);
}

} // namespace
