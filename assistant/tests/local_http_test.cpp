/*
 * Tests a loopback HTTP client from three sides: the exact bytes it sends, how it parses raw
 * replies, and how it behaves against real sockets. Parameterised tables drive the first two. The
 * socket tests mostly run against a small server whose thread takes one connection, records the
 * request and plays back a list of timed byte strings, so a test decides where a reply is split,
 * stalled or cut off. Test and server threads share a mutex, a condition variable and a semaphore.
 * Time-outs are checked with a lower and an upper bound on elapsed time, which shows which limit
 * ended the call.
 */
#include "assistant/local_http.h"

#include "assistant/text.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <ostream>
#include <poll.h>
#include <semaphore>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace assistant {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One step of a scripted reply: wait for the test's go-ahead (when asked), pause, send bytes.
struct Step {
  std::string bytes;
  std::chrono::milliseconds pause{0};
  bool wait_for_go = false;
};

// A loopback server that accepts one connection, reads one request and answers with exact
// bytes. It closes the connection after the last step unless told to hold it open until the
// test ends.
class ScriptedServer {
public:
  // All socket setup happens here, on the test's thread, so the port is known and connectable once
  // the constructor returns. EXPECT is used because the ASSERT macros return from the function and
  // cannot be used in a constructor.
  explicit ScriptedServer(std::vector<Step> steps, bool hold_open = false)
      : steps_(std::move(steps)), hold_open_(hold_open) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroing the address leaves the port at 0, which makes the kernel pick a free one;
    // getsockname then reads back the number it chose.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Listening starts before the thread does. A client that connects before serve() reaches
    // accept is queued by the kernel, not refused.
    EXPECT_EQ(::listen(listener_, 4), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, in the constructor body, because serve() uses members declared after thread_,
    // such as the mutex and the semaphore, and they must be constructed by then.
    thread_ = std::thread([this] { serve(); });
  }
  // Unblocks each place where serve() can wait on this object, then joins. It does not cut pauses
  // short: steps still left in the script are played out first, so a long script delays the end of
  // the test.
  ~ScriptedServer() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    // One permit per step is enough for every step that waits for a go-ahead, even if the test
    // returned early without calling go().
    for (std::size_t i = 0; i < steps_.size(); ++i)
      go_.release();
    ::shutdown(listener_, SHUT_RDWR);
    // The shutdown above wakes a thread still blocked in accept when no client ever connected. The
    // descriptor is closed only after the join, so serve() cannot be using it at that moment.
    thread_.join();
    ::close(listener_);
  }
  std::uint16_t port() const { return port_; }
  // Lets one waiting step proceed. A permit given before the server reaches that step is kept, so
  // the call cannot come too early.
  void go() { go_.release(); }
  // Blocks until serve() has stored the request. If nothing arrives within five seconds it returns
  // an empty string, so the caller's comparison fails rather than the test hanging.
  std::string request() {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, 5s, [&] { return have_request_; });
    return request_;
  }

private:
  // Runs on thread_: accept one client, read its request in full, publish it, play the steps, then
  // close. The close matters to the tests, since the client takes the end of the connection as the
  // end of the reply.
  void serve() {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::string got;
    char buf[4096];
    for (;;) {
      const std::size_t head = got.find("\r\n\r\n");
      if (head != std::string::npos) {
        // The body length is taken from the request itself, matching this exact spelling of the
        // header; without it the request ends at the blank line. With a length of 14, reading
        // stops once 14 bytes follow the four bytes of the blank line. Stopping at the blank line
        // alone could miss a body that arrives in a later segment.
        const std::size_t cl = got.find("Content-Length: ");
        const std::size_t need = cl == std::string::npos ? 0 : std::stoul(got.substr(cl + 16));
        if (got.size() >= head + 4 + need) break;
      }
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      // If the peer closes early or the read fails, whatever was received is still published
      // below, so request() does not have to wait out its limit.
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    {
      std::lock_guard lock(mu_);
      request_ = got;
      have_request_ = true;
    }
    cv_.notify_all();
    for (const Step& step : steps_) {
      if (step.wait_for_go) go_.acquire();
      std::this_thread::sleep_for(step.pause);
      std::string_view rest = step.bytes;
      while (!rest.empty()) {
        // MSG_NOSIGNAL turns a write to a client that has already gone into an error return.
        // Without it SIGPIPE would kill the test process, for instance after the client gives up
        // on a slow reply.
        const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        // Leaves only the current step; later steps still take their permits and pauses.
        if (n <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(n));
      }
    }
    if (hold_open_) {
      std::unique_lock lock(mu_);
      // Keeps the connection open and silent until the destructor sets stopping_, so the client
      // sees neither more data nor an end of stream.
      cv_.wait(lock, [&] { return stopping_; });
    }
    ::close(fd);
  }

  // Read by the server thread without the lock, which works because it is not changed after the
  // thread starts.
  std::vector<Step> steps_;
  bool hold_open_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  // Guards request_, have_request_ and stopping_. Both waits share cv_, so each has its own
  // predicate and wake-ups use notify_all.
  std::mutex mu_;
  std::condition_variable cv_;
  bool have_request_ = false;
  bool stopping_ = false;
  std::string request_;
  // Outstanding permits must not exceed 64. The destructor adds one per step on top of unused go()
  // calls, which limits how long a script may be.
  std::counting_semaphore<64> go_{0};
};

std::vector<Step> reply(std::string bytes) {
  return {Step{std::move(bytes)}};
}

// Gets a loopback port with no listener: the kernel assigns a free one, and the socket is closed
// again without ever listening, so a connection to it is refused.
std::uint16_t closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// ---- request bytes ----

struct RequestCase {
  // Used as the suffix of the generated test name, so it must be unique within its table and hold
  // only ASCII letters, digits and underscores.
  const char* name;
  std::string method, path;
  // An absent value and an empty one are different inputs. The table shows that an absent body and
  // an empty body both give a Content-Length of 0, while an absent token drops its header line
  // altogether.
  std::optional<std::string> body, token;
  std::string expected_after_host; // everything after the Host line
};

// GoogleTest finds this overload by argument type and prints the case name in failure messages,
// not a dump of the whole struct.
void PrintTo(const RequestCase& c, std::ostream* os) {
  *os << c.name;
}

class RequestBytesTest : public testing::TestWithParam<RequestCase> {};
TEST_P(RequestBytesTest, SendsExactBytes) {
  const auto& c = GetParam();
  ScriptedServer server(reply("HTTP/1.1 200 OK\r\n\r\n{}"));
  // Takes its argument by reference because the returned view points into that string; a by-value
  // parameter would leave the view dangling.
  const auto opt = [](const std::optional<std::string>& s) {
    return s ? std::optional<std::string_view>(*s) : std::nullopt;
  };
  const auto result =
      local_http_request(server.port(), c.method, c.path, opt(c.body), 3, opt(c.token));
  ASSERT_TRUE(result.ok()) << result.error();
  const std::string expected = c.method + " " + c.path +
                               " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                               "\r\n" + c.expected_after_host;
  // Checks the bytes that crossed the socket first, then that the request builder alone gives the
  // same ones, so the two cannot drift apart.
  EXPECT_EQ(server.request(), expected);
  EXPECT_EQ(build_local_http_request(server.port(), c.method, c.path, opt(c.body), opt(c.token)),
            expected);
}
// Content-Length counts bytes, not characters: the JSON body in the second case has 11 characters,
// but its three Cyrillic letters take two bytes each in UTF-8, which makes 14.
INSTANTIATE_TEST_SUITE_P(
    LocalHttp, RequestBytesTest,
    testing::Values(
        // The request line and exactly five header lines.
        RequestCase{"get_without_body_or_token", "GET", "/health", std::nullopt, std::nullopt,
                    "Accept: application/json\r\n"
                    "Content-Type: application/json; charset=utf-8\r\n"
                    "Content-Length: 0\r\n"
                    "Connection: close\r\n\r\n"},
        RequestCase{"post_with_body_and_token", "POST", "/v1/chat/completions",
                    std::string("{\"q\":\"что\"}"), std::string("0123456789abcdef0123456789abcdef"),
                    "Accept: application/json\r\n"
                    "Content-Type: application/json; charset=utf-8\r\n"
                    "X-Tovrin-Token: 0123456789abcdef0123456789abcdef\r\n"
                    "Content-Length: 14\r\n"
                    "Connection: close\r\n\r\n"
                    "{\"q\":\"что\"}"},
        RequestCase{"get_with_token", "GET", "/v1/models", std::nullopt, std::string("tok"),
                    "Accept: application/json\r\n"
                    "Content-Type: application/json; charset=utf-8\r\n"
                    "X-Tovrin-Token: tok\r\n"
                    "Content-Length: 0\r\n"
                    "Connection: close\r\n\r\n"},
        RequestCase{"empty_body", "POST", "/x?y=1", std::string(""), std::nullopt,
                    "Accept: application/json\r\n"
                    "Content-Type: application/json; charset=utf-8\r\n"
                    "Content-Length: 0\r\n"
                    "Connection: close\r\n\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- reply parsing ----

struct ParseCase {
  const char* name;
  std::string raw;
  std::uint16_t status; // when ok
  // Holds the expected body when ok is true and the expected error text otherwise; for a failure
  // the status is not compared.
  std::string body_or_error;
  bool ok;
};

void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << c.name;
}

ParseCase ok(const char* name, std::string raw, std::uint16_t status, std::string body) {
  return {name, std::move(raw), status, std::move(body), true};
}
ParseCase fails(const char* name, std::string raw, std::string error) {
  return {name, std::move(raw), 0, std::move(error), false};
}

class ParseResponseTest : public testing::TestWithParam<ParseCase> {};
TEST_P(ParseResponseTest, Parses) {
  const auto& c = GetParam();
  const auto result = parse_local_http_response(c.raw);
  if (c.ok) {
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value().status, c.status);
    EXPECT_EQ(result.value().body, c.body_or_error);
  } else {
    ASSERT_FALSE(result.ok()) << result.value().body;
    EXPECT_EQ(result.error(), c.body_or_error);
  }
}

const std::string kChunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// The status is the second blank-separated word and must fit 16 bits: 65535 passes, 65536 does
// not. Chunk sizes are hexadecimal with an optional plus sign and surrounding blanks, so "+A "
// takes ten bytes. A size of 1 followed by sixteen zeros is 2^64 and overflows, whereas sixteen f
// digits fit and must be reported as truncated, which would catch an offset that wraps around.
// UTF-8 is repaired after the chunks are joined: D0 and BF in separate chunks still form one
// letter.
INSTANTIATE_TEST_SUITE_P(
    LocalHttp, ParseResponseTest,
    testing::Values(
        ok("json", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"a\":1}", 200,
           "{\"a\":1}"),
        ok("not_found_is_a_result", "HTTP/1.1 404 Not Found\r\n\r\n{\"error\":\"x\"}", 404,
           "{\"error\":\"x\"}"),
        ok("plus_sign", "HTTP/1.0 +201 Created\r\n\r\n", 201, ""),
        ok("leading_zero", "HTTP/1.1 0200\r\n\r\nb", 200, "b"),
        ok("largest_status", "HTTP/1.1 65535 X\r\n\r\n", 65535, ""),
        ok("any_number", "HTTP/1.1 7 X\r\n\r\n", 7, ""),
        ok("blanks_skipped", " \t HTTP/1.1    503\r\n\r\n", 503, ""),
        ok("status_word_on_next_line", "HTTP/1.1\r\n204\r\n\r\n", 204, ""),
        ok("length_not_used", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nabcdef", 200, "abcdef"),
        ok("blank_lines_in_body_kept", "HTTP/1.1 200 OK\r\n\r\n\r\n\r\nx", 200, "\r\n\r\nx"),
        ok("invalid_utf8_replaced", "HTTP/1.1 200 OK\r\n\r\na\xff\xc3", 200, "a\ufffd\ufffd"),
        fails("empty", "", "bad response"), fails("three_bytes", "HTT", "bad response"),
        fails("no_blank_line", "HTTP/1.1 200 OK\r\nX: y\r\n", "bad response"),
        fails("lf_only", "HTTP/1.1 200 OK\n\nbody", "bad response"),
        fails("only_blank_line", "\r\n\r\n", "bad status"),
        fails("one_word", "HTTP/1.1\r\n\r\n", "bad status"),
        fails("header_as_second_word", "HTTP/1.1\r\nX: 1\r\n\r\n", "bad status"),
        fails("too_large", "HTTP/1.1 65536 X\r\n\r\n", "bad status"),
        fails("negative", "HTTP/1.1 -1 X\r\n\r\n", "bad status"),
        fails("sign_alone", "HTTP/1.1 + X\r\n\r\n", "bad status"),
        fails("letters", "HTTP/1.1 2OO OK\r\n\r\n", "bad status"),
        ok("chunked", kChunkedHead + "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", 200, "hello world"),
        ok("chunked_any_case",
           "HTTP/1.1 200 OK\r\nTRANSFER-ENCODING: ChunKed\r\n\r\n3\r\nabc\r\n0\r\n\r\n", 200,
           "abc"),
        ok("chunked_without_blank_not_recognised",
           "HTTP/1.1 200 OK\r\nTransfer-Encoding:chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", 200,
           "3\r\nabc\r\n0\r\n\r\n"),
        ok("chunked_with_two_blanks_not_recognised",
           "HTTP/1.1 200 OK\r\nTransfer-Encoding:  chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", 200,
           "3\r\nabc\r\n0\r\n\r\n"),
        ok("chunk_extensions", kChunkedHead + "5;name=v;x\r\nhello\r\n0;last\r\n\r\n", 200,
           "hello"),
        ok("chunk_size_forms", kChunkedHead + "+A \r\n0123456789\r\n\t1\r\n!\r\n0\r\n", 200,
           "0123456789!"),
        ok("trailers_ignored", kChunkedHead + "2\r\nok\r\n0\r\nX-Trailer: 1\r\n\r\ngarbage", 200,
           "ok"),
        ok("missing_crlf_after_data", kChunkedHead + "5\r\nhello0\r\n\r\n", 200, "hello"),
        ok("character_split_across_chunks", kChunkedHead + "1\r\n\xd0\r\n1\r\n\xbf\r\n0\r\n\r\n",
           200, "п"),
        ok("invalid_utf8_in_chunk", kChunkedHead + "1\r\n\xff\r\n0\r\n\r\n", 200, "\ufffd"),
        fails("no_final_chunk", kChunkedHead + "5\r\nhello\r\n", "bad chunk"),
        fails("empty_chunked_body", kChunkedHead, "bad chunk"),
        fails("one_byte_left", kChunkedHead + "5", "bad chunk"),
        fails("size_without_line_break", kChunkedHead + "55", "bad chunk"),
        fails("size_not_hex", kChunkedHead + "x\r\nabc\r\n0\r\n\r\n", "bad chunk size"),
        fails("size_empty", kChunkedHead + "\r\nabc\r\n0\r\n\r\n", "bad chunk size"),
        fails("size_blank", kChunkedHead + "  ;ext\r\nabc\r\n0\r\n\r\n", "bad chunk size"),
        fails("size_sign_alone", kChunkedHead + "+\r\n\r\n", "bad chunk size"),
        fails("size_negative", kChunkedHead + "-5\r\nhello\r\n0\r\n\r\n", "bad chunk size"),
        fails("size_with_0x", kChunkedHead + "0x5\r\nhello\r\n0\r\n\r\n", "bad chunk size"),
        fails("size_overflow", kChunkedHead + "10000000000000000\r\nx\r\n0\r\n\r\n",
              "bad chunk size"),
        fails("size_invalid_utf8", kChunkedHead + "\xff\r\nx\r\n0\r\n\r\n", "bad chunk size"),
        fails("largest_size_truncated", kChunkedHead + "ffffffffffffffff\r\nabc\r\n",
              "truncated chunk"),
        fails("chunk_longer_than_data", kChunkedHead + "a\r\nhello\r\n", "truncated chunk"),
        fails("chunk_error_with_error_status",
              "HTTP/1.1 500 X\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nab", "truncated chunk")),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LocalHttp, ParsesTheStatusWord) {
  EXPECT_EQ(parse_http_status("HTTP/1.1 200 OK\r\n"), 200);
  EXPECT_EQ(parse_http_status("HTTP/1.1 +99"), 99);
  EXPECT_EQ(parse_http_status("HTTP/1.1"), std::nullopt);
  EXPECT_EQ(parse_http_status("HTTP/1.1 99999"), std::nullopt);
  EXPECT_EQ(parse_http_status(""), std::nullopt);
}

// ---- over the wire ----

TEST(LocalHttp, ErrorStatusAndJsonBodyAreAResult) {
  ScriptedServer server(
      reply("HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\n\r\n{\"error\":1}"));
  const auto result = local_http_request(server.port(), "GET", "/x", std::nullopt, 3, std::nullopt);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value().status, 404);
  EXPECT_EQ(result.value().body, "{\"error\":1}");
}

// The 73 bytes are cut into nine pieces, the last a single byte. At 150 ms each the reply takes
// about 1.35 s against a one-second read time-out, so it passes only if that time-out applies to
// each wait and not to the whole exchange.
TEST(LocalHttp, AssemblesAReplyThatArrivesInPieces) {
  // Every pause is below the read time-out; the whole exchange is longer than it.
  std::vector<Step> steps;
  const std::string raw = kChunkedHead + "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n";
  for (std::size_t i = 0; i < raw.size(); i += 9)
    steps.push_back(Step{raw.substr(i, 9), 150ms});
  ScriptedServer server(steps);
  const auto result = local_http_request(server.port(), "GET", "/", std::nullopt, 1, std::nullopt);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value().body, "hello world");
}

TEST(LocalHttp, ChunkErrorsOverTheWire) {
  ScriptedServer server(reply(kChunkedHead + "5\r\nhello\r\n"));
  const auto result = local_http_request(server.port(), "GET", "/", std::nullopt, 3, std::nullopt);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "bad chunk");
}

// With no steps the server reads the request and closes, so the client has an empty reply to
// parse, the same input as the "empty" case in the table.
TEST(LocalHttp, ServerClosingWithoutAReplyIsABadResponse) {
  ScriptedServer server({});
  const auto result = local_http_request(server.port(), "GET", "/", std::nullopt, 3, std::nullopt);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "bad response");
}

TEST(LocalHttp, RefusedConnectionGivesTheSystemText) {
  const auto started = Clock::now();
  const auto result =
      local_http_request(closed_port(), "GET", "/health", std::nullopt, 3, std::nullopt);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), system_error_text(ECONNREFUSED));
  // A refusal must be reported at once. The bound is well below the half-second connect limit, so
  // waiting that out would fail here.
  EXPECT_LT(Clock::now() - started, 200ms);
}

// The client has the head and a complete JSON body, yet it reads until the peer closes. As the
// server holds the connection open, the one-second read time-out ends the call and the body is
// discarded in favour of an error.
TEST(LocalHttp, ReplyKeptOpenEndsWithTheReadTimeout) {
  ScriptedServer server(reply("HTTP/1.1 200 OK\r\n\r\n{}"), /*hold_open=*/true);
  const auto started = Clock::now();
  const auto result = local_http_request(server.port(), "GET", "/", std::nullopt, 1, std::nullopt);
  const auto took = Clock::now() - started;
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), system_error_text(EAGAIN));
  EXPECT_GE(took, 900ms);
  EXPECT_LT(took, 3s);
}

TEST(LocalHttp, TricklingReplyEndsAtTheExchangeDeadline) {
  // Every byte comes well within the read time-out, but the reply never ends.
  std::vector<Step> steps;
  // Twelve steps of 250 ms make a three-second script. No gap reaches the one-second read
  // time-out, so only the overall deadline at two seconds can stop the client, and the 2600 ms
  // bound below rules out that it waited for the server to close.
  for (int i = 0; i < 12; ++i)
    steps.push_back(Step{i == 0 ? "HTTP/1.1 200 OK\r\n" : "X", 250ms});
  ScriptedServer server(steps);
  const auto started = Clock::now();
  const auto result = local_http_request(server.port(), "GET", "/", std::nullopt, 1, std::nullopt);
  const auto took = Clock::now() - started;
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), system_error_text(EAGAIN));
  EXPECT_GE(took, 1900ms); // kLocalExchangeDeadlineFactor times the read time-out
  EXPECT_LT(took, 2600ms);
}

TEST(LocalHttp, SlowWriteEndsWithTheSystemText) {
  // A peer that never accepts, let alone reads: once the buffers are full the request cannot be
  // written, and the deadline (shorter than the write time-out here) ends the write.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  {
    // Opening succeeds although nothing calls accept, because the kernel completes the handshake
    // for connections in the listen queue.
    auto conn = LocalConnection::open(ntohs(addr.sin_port));
    ASSERT_TRUE(conn.ok()) << conn.error();
    conn.value().set_timeouts(5, 5);
    const auto started = Clock::now();
    // One second against five-second time-outs: the upper bound of three seconds below shows that
    // the deadline ended the write.
    conn.value().set_deadline(started + 1s);
    // This is 256 MiB, chosen to be far more than the socket buffers on both ends take in, so the
    // write has to block.
    const auto written = conn.value().write_all(std::string(std::size_t{256} << 20, 'x'));
    const auto took = Clock::now() - started;
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), system_error_text(EAGAIN));
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 3s);
  }
  ::close(listener);
}

TEST(LocalHttp, ConnectGivesUpAfterHalfASecond) {
  // A listener whose accept queue is full drops new connection attempts, so they never
  // complete: fill it, then connect once more.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::vector<int> fillers;
  bool full = false;
  for (int i = 0; i < 16 && !full; ++i) {
    // Non-blocking, so that an attempt the kernel drops does not stall the loop; poll then gives
    // it 100 ms to complete.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    fillers.push_back(fd);
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    pollfd p{fd, POLLOUT, 0};
    // Zero from poll means the connection was still pending after 100 ms, which is taken as a full
    // queue. If all 16 attempts finish, the timed part is left out.
    full = ::poll(&p, 1, 100) == 0;
  }
  if (full) {
    const auto started = Clock::now();
    // The read time-out is three seconds, so ending between 450 and 1500 ms shows that connecting
    // has its own, shorter limit.
    const auto result =
        local_http_request(ntohs(addr.sin_port), "GET", "/", std::nullopt, 3, std::nullopt);
    const auto took = Clock::now() - started;
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "connection timed out");
    EXPECT_GE(took, 450ms);
    EXPECT_LT(took, 1500ms);
  }
  for (int fd : fillers)
    ::close(fd);
  ::close(listener);
  // Comes after the closes because GTEST_SKIP returns from the test at once.
  if (!full) GTEST_SKIP() << "this kernel completed every connection";
}

// The limit covers the whole reply, head included. The head is 19 bytes, so a body of the limit
// minus 19 lands exactly on it and is accepted, and one byte more is refused.
TEST(LocalHttp, RefusesRepliesOverTheSizeLimit) {
  const std::string head = "HTTP/1.1 200 OK\r\n\r\n";
  {
    ScriptedServer server(reply(head + std::string(kMaxLocalHttpResponse - head.size(), 'x')));
    const auto result =
        local_http_request(server.port(), "GET", "/", std::nullopt, 5, std::nullopt);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value().body.size(), kMaxLocalHttpResponse - head.size());
  }
  ScriptedServer server(reply(head + std::string(kMaxLocalHttpResponse - head.size() + 1, 'x')));
  const auto result = local_http_request(server.port(), "GET", "/", std::nullopt, 5, std::nullopt);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "response larger than 64 MiB");
}

// ---- connection and line reader, for replies read as they arrive ----

TEST(LocalLineReader, HandsOutEachLineAsItArrives) {
  // The first step is sent at once and the other two wait for go(). The cut inside "final" makes
  // the reader join a line from two separate arrivals.
  ScriptedServer server({Step{"HTTP/1.1 200 OK\r\nX: y\r\n\r\n{\"d\":\"a\"}\n"},
                         Step{"{\"d\":\"b\"}\n{\"fin", 0ms, true},
                         Step{"al\":1}\npartial", 0ms, true}});
  auto conn = LocalConnection::open(server.port());
  ASSERT_TRUE(conn.ok()) << conn.error();
  conn.value().set_timeouts(5, 5);
  ASSERT_TRUE(conn.value().write_all("POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n").ok());
  // The 8 is smaller than the 17-byte status line, which must still come back whole, so this
  // argument does not cap the line length.
  LocalLineReader reader(conn.value(), 8);
  // Uses EXPECT because ASSERT cannot return from a lambda that yields a string. On an error the
  // placeholder makes the comparison fail without reading a missing value.
  const auto line = [&] {
    auto l = reader.read_line();
    EXPECT_TRUE(l.ok()) << l.error();
    return l.ok() ? l.value() : std::string("<error>");
  };
  EXPECT_EQ(line(), "HTTP/1.1 200 OK\r\n");
  EXPECT_EQ(line(), "X: y\r\n");
  EXPECT_EQ(line(), "\r\n");
  // The server sends the next lines only once this one has been read.
  EXPECT_EQ(line(), "{\"d\":\"a\"}\n");
  server.go();
  EXPECT_EQ(line(), "{\"d\":\"b\"}\n");
  server.go();
  EXPECT_EQ(line(), "{\"final\":1}\n");
  // Bytes left without a line end when the connection closes come back as a last line. After that
  // each read gives an empty string, which cannot be confused with a blank line, since line ends
  // are kept.
  EXPECT_EQ(line(), "partial");
  EXPECT_EQ(line(), "");
  EXPECT_EQ(line(), "");
}

TEST(LocalLineReader, RestTakesTheBufferedBytesThenTheConnection) {
  ScriptedServer server(
      {Step{"HTTP/1.1 503 X\r\n\r\n{\"error\":"}, Step{"{\"message\":\"m\"}}", 50ms}});
  auto conn = LocalConnection::open(server.port());
  ASSERT_TRUE(conn.ok()) << conn.error();
  conn.value().set_timeouts(5, 5);
  ASSERT_TRUE(conn.value().write_all("GET / HTTP/1.1\r\n\r\n").ok());
  LocalLineReader reader(conn.value());
  ASSERT_EQ(reader.read_line().value(), "HTTP/1.1 503 X\r\n");
  // Only the status line has been consumed, so the rest starts with the blank line. The 50 ms
  // pause makes it likely that the second half is still to come, so both the buffer and the
  // connection have to be drained, in that order.
  EXPECT_EQ(reader.read_rest(), "\r\n{\"error\":{\"message\":\"m\"}}");
}

TEST(LocalLineReader, ReadTimeoutAndLineLimitAreErrors) {
  {
    // Holding the connection open matters: if it closed, the text would be returned as an
    // unfinished last line and not as a time-out.
    ScriptedServer server(reply("no line end"), /*hold_open=*/true);
    auto conn = LocalConnection::open(server.port());
    ASSERT_TRUE(conn.ok());
    conn.value().set_timeouts(1, 1);
    ASSERT_TRUE(conn.value().write_all("GET / HTTP/1.1\r\n\r\n").ok());
    LocalLineReader reader(conn.value());
    const auto line = reader.read_line();
    ASSERT_FALSE(line.ok());
    EXPECT_EQ(line.error(), system_error_text(EAGAIN));
  }
  ScriptedServer server(reply("0123456789abcdef\n"));
  auto conn = LocalConnection::open(server.port());
  ASSERT_TRUE(conn.ok());
  ASSERT_TRUE(conn.value().write_all("GET / HTTP/1.1\r\n\r\n").ok());
  // The line is 17 bytes with its newline, over the limit of 10 in the last argument, so reading
  // it must give an error.
  LocalLineReader reader(conn.value(), 4, 10);
  EXPECT_FALSE(reader.read_line().ok());
}

TEST(LocalConnection, IsCloseOnExec) {
  ScriptedServer server({});
  // Declared after the server so that it is destroyed first. No request is sent here, so the
  // server thread sits in recv until this end closes, and the server's destructor joins that
  // thread.
  auto conn = LocalConnection::open(server.port());
  ASSERT_TRUE(conn.ok());
  // With this flag set the descriptor is closed on exec, so a program started by the process does
  // not inherit the connection and keep it open.
  EXPECT_TRUE(::fcntl(conn.value().fd(), F_GETFD) & FD_CLOEXEC);
  EXPECT_FALSE(LocalConnection::open(closed_port()).ok());
}

} // namespace
} // namespace assistant
