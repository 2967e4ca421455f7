/*
 * Runs browser_login end to end over real loopback sockets, with the opener callback as the place
 * where each test plays the browser. The URL tables pin down the address handed to the browser;
 * the flow tests then compare the returned result, the status line the browser received and how
 * often the window was brought forward. Logins share a generation counter: each one raises it, and
 * a later change by anyone else ends the wait as cancelled. The last test starts a child process
 * to see which descriptors it inherits.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "loopback_client.h"
#include "signin/browser_login.h"
#include "signin/callback_request.h"
#include "signin/percent.h"

extern char **environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using signin_test::describe;

const std::string ORIGIN = "https://accounts.example";

TEST(SignInUrl, RedirectAndBridgeForAPort) {
  EXPECT_EQ(signin::redirect_uri_for_port(4242), "http://127.0.0.1:4242/auth/callback");
  // The redirect URI must survive as a single query value, so its colons and slashes are escaped
  // to %3A and %2F.
  EXPECT_EQ(signin::bridge_path("http://127.0.0.1:4242/auth/callback"),
            "/auth/desktop-bridge?redirect_uri=http%3A%2F%2F127.0.0.1%3A4242%2Fauth%2Fcallback"
            "&app=vyre-desktop");
}

struct UrlCase {
  const char *name;
  std::optional<std::string> provider;
  std::string url;
};
// GoogleTest finds this overload by name and prints the case name in failure messages, instead of
// dumping the bytes of the struct.
void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.name; }

class SignInUrlFor : public testing::TestWithParam<UrlCase> {};

TEST_P(SignInUrlFor, Provider) {
  const auto &p = GetParam().provider;
  // The view refers to the string inside the test parameter, which outlives the call.
  EXPECT_EQ(
      signin::sign_in_url(ORIGIN, 4242, p ? std::optional<std::string_view>(*p) : std::nullopt),
      GetParam().url);
}

// Built from ORIGIN, which must stay above it: globals of one source file are initialised in the
// order they are defined.
const std::string DIRECT = ORIGIN +
                           "/auth/desktop-bridge?redirect_uri=http%3A%2F%2F127.0.0.1%3A4242"
                           "%2Fauth%2Fcallback&app=vyre-desktop";
// With a provider, the whole bridge path becomes the value of "next", so what was escaped once is
// escaped again: ":" turns into %3A, and its percent sign into %25, which gives %253A.
std::string via(const std::string &provider) {
  return ORIGIN + "/auth/oauth/" + provider +
         "?next=%2Fauth%2Fdesktop-bridge%3Fredirect_uri%3Dhttp%253A%252F%252F127.0.0.1%253A4242"
         "%252Fauth%252Fcallback%26app%3Dvyre-desktop";
}

// A provider is used only on an exact match. A different case, a trailing space or an added path
// gives the direct URL without an error, and no part of the unknown name reaches the result.
INSTANTIATE_TEST_SUITE_P(
    Table, SignInUrlFor,
    testing::Values(
        UrlCase{"google", "google", via("google")}, UrlCase{"yandex", "yandex", via("yandex")},
        UrlCase{"github", "github", via("github")}, UrlCase{"none", std::nullopt, DIRECT},
        UrlCase{"empty", "", DIRECT}, UrlCase{"other_case", "Google", DIRECT},
        UrlCase{"upper_case", "GITHUB", DIRECT}, UrlCase{"trailing_space", "google ", DIRECT},
        UrlCase{"unknown", "facebook", DIRECT},
        UrlCase{"injection_attempt", "google/../x?next=evil", DIRECT}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SignInUrl, DefaultOriginComesFromTheBuild) {
  EXPECT_FALSE(signin::ACCOUNT_SITE_ORIGIN.empty());
  // The paths appended to the origin begin with a slash, so one at its end would double it.
  EXPECT_NE(signin::ACCOUNT_SITE_ORIGIN.back(), '/');
}

// The raw value of `key` in the query of `url`, percent-decoded.
std::string query_param(const std::string &url, const std::string &key) {
  const auto q = signin::split_target(url).query;
  std::size_t start = 0;
  // For the last pair amp is the query size, so start moves one past it and the loop ends.
  while (start <= q.size()) {
    std::size_t amp = q.find('&', start);
    if (amp == std::string_view::npos)
      amp = q.size();
    const auto pair = q.substr(start, amp - start);
    // Comparing the key together with its "=" keeps "app" from matching a longer key such as
    // "apple".
    if (pair.substr(0, key.size() + 1) == key + "=")
      return signin::percent_decode_query_value(pair.substr(key.size() + 1)).value_or("<bad>");
    start = amp + 1;
  }
  return "<missing>";
}

// Stands in for the system browser and the account site: reads the URL as the site would and
// later sends the browser back to the redirect URI.
class FakeBrowser {
public:
  explicit FakeBrowser(std::string query_after_callback = "token=site-token")
      : query_(std::move(query_after_callback)) {}
  // Destroying a thread that is still joinable ends the program, so threads that answers() has not
  // collected are joined here.
  ~FakeBrowser() {
    for (auto &t : threads_)
      t.join();
  }

  signin::OpenUrl opener() {
    return [this](const std::string &url) -> std::optional<std::string> {
      std::lock_guard lock(mutex_);
      std::string bridge = url.substr(ORIGIN.size());
      // The provider form carries the bridge path inside "next". Taking it out removes one layer
      // of escaping and leaves the same form as the direct URL, so the checks below serve both.
      if (bridge.rfind("/auth/oauth/", 0) == 0)
        bridge = query_param(url, "next");
      if (bridge.rfind("/auth/desktop-bridge?", 0) != 0 ||
          query_param(bridge, "app") != "vyre-desktop")
        return std::nullopt; // the site would show its own error; nothing comes back
      const std::string redirect = query_param(bridge, "redirect_uri");
      const std::string prefix = "http://127.0.0.1:";
      if (redirect.rfind(prefix, 0) != 0)
        return std::nullopt;
      const std::size_t slash = redirect.find('/', prefix.size());
      const auto port = static_cast<std::uint16_t>(
          std::stoi(redirect.substr(prefix.size(), slash - prefix.size())));
      const std::string path = redirect.substr(slash);
      // The request runs on its own thread so that the opener can return at once, as launching a
      // real browser would, while the answer is awaited elsewhere.
      threads_.emplace_back([this, port, path] {
        std::this_thread::sleep_for(50ms);
        const std::string answer = signin_test::request(
            port, "GET " + path + "?" + query_ + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        std::lock_guard lock(mutex_);
        // Only the status line is kept. If the answer has no CRLF, find gives npos and the whole
        // answer is stored, which then shows in the failed comparison.
        answers_.push_back(answer.substr(0, answer.find("\r\n")));
      });
      return std::nullopt;
    };
  }

  // Joining has to come before locking: the request threads need the mutex to store their answers,
  // so holding it while waiting for them would deadlock. Clearing the list keeps the destructor
  // from joining them a second time.
  std::vector<std::string> answers() {
    for (auto &t : threads_)
      t.join();
    threads_.clear();
    std::lock_guard lock(mutex_);
    return answers_;
  }

private:
  std::string query_;
  std::mutex mutex_;
  std::vector<std::string> answers_;
  std::vector<std::thread> threads_;
};

struct Window {
  // Atomic because the hook can run on a std::async thread.
  std::atomic<int> brought_forward{0};
  signin::BringForward hook() {
    // The hook holds a pointer to this Window, which must outlive the login it is passed to.
    return [this] { ++brought_forward; };
  }
};

// Caps the overall wait at 20 s and leaves the other limits at their defaults, so a flow whose
// callback never arrives fails with a timeout.
signin::ServerLimits quick() {
  signin::ServerLimits l;
  l.overall_wait = 20s;
  return l;
}

// GoogleTest builds a new fixture for each test, so the counter starts at 0 and the checks on its
// final value hold whatever ran before.
class BrowserLogin : public testing::Test {
protected:
  std::atomic<std::uint64_t> generation_{0};
  Window window_;
};

struct FlowCase {
  const char *name;
  std::optional<std::string> provider;
  std::string callback_query;
  std::string result;
  std::string browser_saw;
};

class BrowserLoginFlow : public BrowserLogin, public testing::WithParamInterface<FlowCase> {};

TEST_P(BrowserLoginFlow, AnswersAndBringsTheWindowForward) {
  FakeBrowser browser(GetParam().callback_query);
  const auto &p = GetParam().provider;
  const auto r =
      signin::browser_login(ORIGIN, p ? std::optional<std::string_view>(*p) : std::nullopt,
                            browser.opener(), window_.hook(), generation_, quick());
  EXPECT_EQ(describe(r), GetParam().result);
  // answers() waits for the request thread, so the status line is complete when compared. A list
  // of exactly one entry also shows that the browser sent a single request.
  EXPECT_EQ(browser.answers(), std::vector<std::string>{GetParam().browser_saw});
  // Expected for the no_token case as well: a callback that fails still brings the user back to
  // the application.
  EXPECT_EQ(window_.brought_forward, 1);
  EXPECT_EQ(generation_, 1u);
}

// The token "x%2By" shows that an escaped plus stays a plus, while a bare one would become a
// space. "Yandex" with a capital is not a known provider, yet the sign-in still completes by the
// direct URL.
INSTANTIATE_TEST_SUITE_P(Table, BrowserLoginFlow,
                         testing::Values(FlowCase{"no_provider", std::nullopt, "token=abc",
                                                  "token:abc", "HTTP/1.1 200 OK"},
                                         FlowCase{"google_redirect_encoded_twice", "google",
                                                  "token=abc", "token:abc", "HTTP/1.1 200 OK"},
                                         FlowCase{"unknown_provider", "Yandex", "token=x%2By",
                                                  "token:x+y", "HTTP/1.1 200 OK"},
                                         FlowCase{"no_token", "github", "token=", "error:no_token",
                                                  "HTTP/1.1 400 Bad Request"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(BrowserLogin, TimeoutBringsTheWindowForward) {
  signin::ServerLimits limits;
  // The opener reports success but sends no request, so only this deadline can end the wait.
  limits.overall_wait = 300ms;
  std::string url;
  const auto r = signin::browser_login(
      ORIGIN, std::nullopt,
      [&](const std::string &u) -> std::optional<std::string> {
        url = u;
        return std::nullopt;
      },
      window_.hook(), generation_, limits);
  EXPECT_EQ(describe(r), "error:timeout");
  EXPECT_EQ(window_.brought_forward, 1);
}

TEST_F(BrowserLogin, OpenFailureLeavesNothingListeningAndTheWindowAlone) {
  std::string url;
  const auto r = signin::browser_login(
      ORIGIN, "google",
      [&](const std::string &u) -> std::optional<std::string> {
        url = u;
        return "no URL handler could be started";
      },
      window_.hook(), generation_, quick());
  EXPECT_EQ(describe(r), "error:open_failed: no URL handler could be started");
  EXPECT_EQ(window_.brought_forward, 0);
  // The redirect URI sits two layers deep here: the first lookup unwraps "next", the second
  // decodes the URI inside it.
  const std::string redirect = query_param(query_param(url, "next"), "redirect_uri");
  const auto port = static_cast<std::uint16_t>(std::stoi(redirect.substr(17)));
  // A refused connection shows that the listener was closed on the failure path and not left open.
  EXPECT_TRUE(signin_test::port_refuses(port));
}

TEST_F(BrowserLogin, CancelDuringOpenEndsAtOnce) {
  const auto r = signin::browser_login(
      ORIGIN, std::nullopt,
      [&](const std::string &) -> std::optional<std::string> {
        // Moves the counter past the value this login holds, so the server's check ahead of its
        // accept loop already finds it stale.
        generation_.fetch_add(1); // the page's cancel command
        return std::nullopt;
      },
      window_.hook(), generation_, quick());
  EXPECT_EQ(describe(r), "error:cancelled");
  EXPECT_EQ(window_.brought_forward, 0);
}

TEST_F(BrowserLogin, NewerSignInCancelsTheOlderOne) {
  // Tells the test that the first login has reached its opener. A promise takes a value once only,
  // so a second opener call would throw.
  std::promise<void> first_opened;
  Window first_window;
  auto first = std::async(std::launch::async, [&] {
    return signin::browser_login(
        ORIGIN, std::nullopt,
        [&](const std::string &) -> std::optional<std::string> {
          first_opened.set_value();
          return std::nullopt;
        },
        first_window.hook(), generation_, signin::ServerLimits{});
  });
  // Without this wait the second login could take its generation first, and then the wrong one
  // would be cancelled.
  first_opened.get_future().wait();

  FakeBrowser browser;
  auto second = std::async(std::launch::async, [&] {
    return signin::browser_login(ORIGIN, "yandex", browser.opener(), window_.hook(), generation_,
                                 quick());
  });
  const auto second_started = Clock::now();
  EXPECT_EQ(describe(first.get()), "error:cancelled");
  // The idle loop checks for staleness after every pause, so the older login should end soon after
  // the newer one starts, long before any overall wait.
  EXPECT_LT(Clock::now() - second_started, 2s);
  EXPECT_EQ(first_window.brought_forward, 0);

  EXPECT_EQ(describe(second.get()), "token:site-token");
  EXPECT_EQ(window_.brought_forward, 1);
  // One step for each login; the cancelled one does not move the counter again.
  EXPECT_EQ(generation_, 2u);
}

// Sockets open in this process right now, as "socket:[inode]".
std::set<std::string> open_sockets(const std::string &fd_dir) {
  std::set<std::string> out;
  for (const auto &e : std::filesystem::directory_iterator(fd_dir)) {
    std::error_code ec;
    // An entry can vanish between listing and reading, such as the descriptor used for the listing
    // itself; the error_code overload skips it instead of throwing.
    const auto target = std::filesystem::read_symlink(e.path(), ec).string();
    if (!ec && target.rfind("socket:", 0) == 0)
      out.insert(target);
  }
  return out;
}

TEST_F(BrowserLogin, BrowserStartedByTheOpenerInheritsNoSocket) {
  std::set<std::string> ours;
  std::string child_fds;
  const auto r = signin::browser_login(
      ORIGIN, std::nullopt,
      [&](const std::string &) -> std::optional<std::string> {
        // Taken inside the opener, at the moment a real browser would be started, so the set holds
        // the sockets a child could inherit.
        ours = open_sockets("/proc/self/fd");
        int out[2];
        // Both pipe ends are close-on-exec, but the copy that dup2 makes on descriptor 1 is not,
        // so the child keeps just its standard output. The parent closes its own write end before
        // reading, otherwise the pipe would never report its end.
        if (::pipe2(out, O_CLOEXEC) != 0)
          return "pipe";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // Each readlink prints what one inherited descriptor points to. Sockets appear as
        // "socket:[inode]", the same form that open_sockets collects, so the texts can be compared
        // directly.
        const char *argv[] = {"/bin/sh", "-c", "for f in /proc/self/fd/*; do readlink \"$f\"; done",
                              nullptr};
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, "/bin/sh", &actions, nullptr,
                                   const_cast<char *const *>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc == 0) {
          signin::UniqueFd reader(out[0]);
          child_fds = signin_test::read_to_end(reader.get(), 5s);
          int status = 0;
          ::waitpid(pid, &status, 0);
        } else {
          ::close(out[0]);
        }
        generation_.fetch_add(1); // nothing will come back; end the wait
        return rc == 0 ? std::nullopt : std::optional<std::string>("spawn");
      },
      window_.hook(), generation_, quick());
  EXPECT_EQ(describe(r), "error:cancelled");
  // With an empty set the loop below would pass without having compared anything.
  ASSERT_FALSE(ours.empty()); // the listener itself
  for (const auto &s : ours)
    EXPECT_EQ(child_fds.find(s), std::string::npos) << s << " leaked into the child";
}

} // namespace
