/*
 * Runs the login callback server on a worker thread and drives it over real loopback sockets,
 * comparing whole HTTP answers and the final result. The fixture binds a listener, notes its port
 * and moves the descriptor into the task; a test then talks to that port and calls finish(), which
 * waits for the server and turns its result into "token:..." or "error:...". Setting stale_ is how
 * a test cancels a running server. finish() has to come before ran_for() and the checks that the
 * port refuses, because it takes the end time and proves that the server has returned.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "loopback_client.h"
#include "signin/callback_server.h"
#include "signin/pages.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using signin::ServerLimits;
using signin_test::describe;

const std::string CALLBACK = "GET /auth/callback?token=tok HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
// Built with the server's own formatter, so these tests check which answer is chosen; the bytes
// themselves are pinned in the page tests.
const std::string OK_ANSWER = signin::format_http_response("200 OK", signin::success_page());
const std::string BAD_ANSWER =
    signin::format_http_response("400 Bad Request", signin::error_page());
const std::string NOT_FOUND_ANSWER =
    signin::format_http_response("404 Not Found", signin::NOT_FOUND_BODY);

class CallbackServer : public testing::Test {
protected:
  void start(ServerLimits limits = {}) {
    auto listener = signin::bind_loopback_listener();
    ASSERT_TRUE(listener) << listener.error();
    // The port is read while the listener is still held here; launch() moves the descriptor away.
    auto port = signin::local_port(listener.value());
    ASSERT_TRUE(port) << port.error();
    port_ = port.value();
    listener_ = std::move(listener).value();
    launch(limits);
  }

  // Needs listener_ to be filled, and leaves it empty. The async policy forces a real thread: a
  // deferred task would run only inside finish(), and a client waiting for its answer before that
  // would wait in vain.
  void launch(ServerLimits limits) {
    started_ = Clock::now();
    // The lambda is mutable because it moves its captured listener on into the server.
    result_ = std::async(std::launch::async, [this, limits, l = std::move(listener_)]() mutable {
      return signin::run_login_callback_server(
          std::move(l), [this] { return stale_.load(); }, limits);
    });
  }

  // Blocks until the server returns. get() uses up the future, so this works once per launch().
  std::string finish() {
    std::string r = describe(result_.get());
    ended_ = Clock::now();
    return r;
  }

  std::chrono::milliseconds ran_for() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(ended_ - started_);
  }

  std::uint16_t port_ = 0;
  signin::UniqueFd listener_;
  // Written by the test thread while the server thread polls it, hence atomic. It stands before
  // result_, so it is destroyed after it: the destructor of a future from std::async waits for the
  // task, which may still read the flag if a test leaves early.
  std::atomic<bool> stale_{false};
  std::future<signin::Result<std::string>> result_;
  Clock::time_point started_, ended_;
};

TEST_F(CallbackServer, AnswersTheTokenAndClosesTheListener) {
  start();
  EXPECT_EQ(signin_test::request(port_, CALLBACK), OK_ANSWER);
  EXPECT_EQ(finish(), "token:tok");
  EXPECT_TRUE(signin_test::port_refuses(port_));
}

TEST_F(CallbackServer, CallbackWithoutTokenEndsWithNoToken) {
  start();
  // The parameter is there, but its value decodes to a lone line feed, which has to count as no
  // token.
  EXPECT_EQ(signin_test::request(port_, "GET /auth/callback?token=%0A HTTP/1.1\r\n\r\n"),
            BAD_ANSWER);
  EXPECT_EQ(finish(), "error:no_token");
  EXPECT_TRUE(signin_test::port_refuses(port_));
}

// The kernel completes the connection and holds its bytes before anyone accepts it. This works
// only because the bound socket is already listening.
TEST_F(CallbackServer, RedirectQueuedBeforeTheServerStartsIsServed) {
  auto listener = signin::bind_loopback_listener();
  ASSERT_TRUE(listener);
  port_ = signin::local_port(listener.value()).value();
  listener_ = std::move(listener).value();
  signin::UniqueFd early = signin_test::connect_loopback(port_);
  signin_test::send_all(early.get(), CALLBACK);
  launch({});
  EXPECT_EQ(signin_test::read_to_end(early.get()), OK_ANSWER);
  EXPECT_EQ(finish(), "token:tok");
}

struct WrongRequest {
  const char *name;
  std::string bytes;
};

class WrongRequests : public CallbackServer, public testing::WithParamInterface<WrongRequest> {};

// Anything but the callback gets 404, and the server goes on waiting for the real one.
TEST_P(WrongRequests, Get404AndServerKeepsWaiting) {
  start();
  EXPECT_EQ(signin_test::request(port_, GetParam().bytes), NOT_FOUND_ANSWER);
  EXPECT_EQ(signin_test::request(port_, CALLBACK), OK_ANSWER);
  EXPECT_EQ(finish(), "token:tok");
}

// "post" and "lower_case_method" have the right path, so the method must match exactly, case
// included; "trailing_slash" asks the same of the path. "binary" gives its length, 9, because it
// holds a NUL at which a plain literal would end after four bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, WrongRequests,
    testing::Values(WrongRequest{"favicon", "GET /favicon.ico HTTP/1.1\r\n\r\n"},
                    WrongRequest{"post", "POST /auth/callback?token=x HTTP/1.1\r\n\r\n"},
                    WrongRequest{"lower_case_method",
                                 "get /auth/callback?token=x HTTP/1.1\r\n\r\n"},
                    WrongRequest{"trailing_slash", "GET /auth/callback/?token=x HTTP/1.1\r\n\r\n"},
                    WrongRequest{"binary", std::string("\x16\x03\x01\x02\x00\x01\xfc\r\n", 9)},
                    WrongRequest{"long_line_without_crlf", std::string(10000, 'a')}),
    [](const auto &info) { return std::string(info.param.name); });

// Shutting down only the write side shows the server an end of input after zero bytes, while the
// read side stays open for the 404.
TEST_F(CallbackServer, ClientThatSendsNothingGets404) {
  start();
  signin::UniqueFd c = signin_test::connect_loopback(port_);
  ::shutdown(c.get(), SHUT_WR);
  EXPECT_EQ(signin_test::read_to_end(c.get()), NOT_FOUND_ANSWER);
  EXPECT_EQ(signin_test::request(port_, CALLBACK), OK_ANSWER);
  EXPECT_EQ(finish(), "token:tok");
}

TEST_F(CallbackServer, ClientThatClosesAtOnceDoesNotStopTheServer) {
  start();
  signin_test::connect_loopback(port_).reset();
  EXPECT_EQ(signin_test::request(port_, CALLBACK), OK_ANSWER);
  EXPECT_EQ(finish(), "token:tok");
}

// The line has no CRLF and the client stays connected, so only the 300-ms connection budget ends
// the read. The server then judges the bytes it holds as they are, and the token is "abc".
TEST_F(CallbackServer, SilentPartialLineIsJudgedWhenItsTimeIsUp) {
  ServerLimits limits;
  limits.connection_budget = 300ms;
  start(limits);
  signin::UniqueFd c = signin_test::connect_loopback(port_);
  signin_test::send_all(c.get(), "GET /auth/callback?token=abc");
  EXPECT_EQ(signin_test::read_to_end(c.get()), OK_ANSWER);
  EXPECT_EQ(finish(), "token:abc");
}

TEST_F(CallbackServer, TimesOutWithNothingArriving) {
  ServerLimits limits;
  limits.overall_wait = 300ms;
  start(limits);
  EXPECT_EQ(finish(), "error:timeout");
  EXPECT_GE(ran_for(), 300ms);
  EXPECT_TRUE(signin_test::port_refuses(port_));
}

// The 200-ms sleep lets the server settle into its wait, so that the flag is raised during it and
// not before it.
TEST_F(CallbackServer, CancelEndsTheWait) {
  start();
  std::this_thread::sleep_for(200ms);
  stale_ = true;
  const auto cancelled_at = Clock::now();
  EXPECT_EQ(finish(), "error:cancelled");
  // The 180-s wait ends at the next poll, not at its deadline.
  EXPECT_LT(ended_ - cancelled_at, 2s);
  EXPECT_TRUE(signin_test::port_refuses(port_));
}

// Same queue as in RedirectQueuedBeforeTheServerStartsIsServed, but with the flag already up the
// server must not take the callback.
TEST_F(CallbackServer, StaleBeforeStartEndsAtOnceEvenWithACallbackQueued) {
  auto listener = signin::bind_loopback_listener();
  ASSERT_TRUE(listener);
  port_ = signin::local_port(listener.value()).value();
  listener_ = std::move(listener).value();
  signin::UniqueFd early = signin_test::connect_loopback(port_);
  signin_test::send_all(early.get(), CALLBACK);
  stale_ = true;
  launch({});
  EXPECT_EQ(finish(), "error:cancelled");
}

struct StaleMidRequest {
  const char *name;
  std::string first, rest;
  std::string answer, result;
};

class StaleWhileReading : public CallbackServer,
                          public testing::WithParamInterface<StaleMidRequest> {};

// A cancel that lands while a request is being read: a callback still decides the result, a
// wrong request ends the server right after its 404.
TEST_P(StaleWhileReading, RequestInHandDecides) {
  start();
  signin::UniqueFd c = signin_test::connect_loopback(port_);
  signin_test::send_all(c.get(), GetParam().first);
  // Time for the server to accept the connection and read the first part. Were the flag raised
  // before that, this would turn into the stale-before-start case.
  std::this_thread::sleep_for(300ms);
  stale_ = true;
  signin_test::send_all(c.get(), GetParam().rest);
  EXPECT_EQ(signin_test::read_to_end(c.get()), GetParam().answer);
  EXPECT_EQ(finish(), GetParam().result);
}

// The first row joins up to "GET /auth/callback?token=late HTTP/1.1" and one CRLF. No blank line
// follows, so the request line alone must be enough for an answer.
INSTANTIATE_TEST_SUITE_P(
    Table, StaleWhileReading,
    testing::Values(StaleMidRequest{"callback", "GET /auth/callback?to", "ken=late HTTP/1.1\r\n",
                                    OK_ANSWER, "token:late"},
                    StaleMidRequest{"wrong_path", "GET /fav", "icon.ico HTTP/1.1\r\n",
                                    NOT_FOUND_ANSWER, "error:cancelled"}),
    [](const auto &info) { return std::string(info.param.name); });

// Sends one byte a second and never finishes its line; notes when the server answered.
struct Trickler {
  explicit Trickler(std::uint16_t port) : fd(signin_test::connect_loopback(port)) {
    // Started in the constructor's body, when all members exist. The thread uses this, so the
    // object must stay where it is.
    thread = std::thread([this] {
      const auto begin = Clock::now();
      // The 20-s cap ends the thread even if the server never cuts the connection.
      while (Clock::now() - begin < 20s) {
        if (::send(fd.get(), "x", 1, MSG_NOSIGNAL) != 1)
          break;
        pollfd p{fd.get(), POLLIN, 0};
        // Doubles as the one-second pause between bytes and as the watch for the answer, so the
        // loop wakes as soon as the server writes or closes.
        if (::poll(&p, 1, 1000) > 0) {
          answer = signin_test::read_to_end(fd.get(), 2s);
          break;
        }
      }
      held_for = Clock::now() - begin;
    });
  }
  // Joins before the members go: the thread uses fd, and destroying a joinable std::thread ends
  // the program.
  ~Trickler() { join(); }
  void join() {
    if (thread.joinable())
      thread.join();
  }

  signin::UniqueFd fd;
  // This and held_for are written by the thread, so read them only after join().
  std::string answer;
  Clock::duration held_for{};
  std::thread thread;
};

TEST_F(CallbackServer, TricklingClientCannotHoldPastTheDeadline) {
  ServerLimits limits;
  limits.overall_wait = 1s;
  start(limits);
  Trickler t(port_);
  EXPECT_EQ(finish(), "error:timeout");
  // Cut at the 5-s connection limit although every single receive was quick.
  EXPECT_GE(ran_for(), 4500ms);
  EXPECT_LT(ran_for(), 8s);
  t.join();
  EXPECT_EQ(t.answer, NOT_FOUND_ANSWER);
}

// The server has half a second to pick up the connection before the flag is raised. The client
// still gets its 404, well before the 20 s for which it would go on by itself.
TEST_F(CallbackServer, TricklingClientCannotHoldPastACancel) {
  start();
  Trickler t(port_);
  std::this_thread::sleep_for(500ms);
  stale_ = true;
  EXPECT_EQ(finish(), "error:cancelled");
  EXPECT_LT(ran_for(), 8s);
  t.join();
  EXPECT_EQ(t.answer, NOT_FOUND_ANSWER);
  EXPECT_LT(t.held_for, 8s);
}

TEST(LoopbackListener, IsCloseOnExecAndOnLoopback) {
  auto listener = signin::bind_loopback_listener();
  ASSERT_TRUE(listener) << listener.error();
  // Without this flag a program started by the process would inherit the listener and could keep
  // the port open.
  EXPECT_TRUE(::fcntl(listener.value().get(), F_GETFD) & FD_CLOEXEC);
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(listener.value().get(), reinterpret_cast<sockaddr *>(&addr), &len), 0);
  EXPECT_EQ(ntohl(addr.sin_addr.s_addr), INADDR_LOOPBACK);
  EXPECT_NE(signin::local_port(listener.value()).value(), 0);
}

} // namespace
