// The ask commands against scripted bridges and fake model servers: how a streamed reply is
// read, what the one-shot question does with each reply, the fallback and its mark, the probe
// of local model servers, the fake LM Studio tool, the warm-up, and argument decoding.
#include "assistant/bridge.h"
#include "assistant/bridge_files.h"
#include "assistant/commands.h"
#include "assistant/local_http.h"
#include "assistant/model_servers.h"
#include "assistant/text.h"
#include "framework/runtime.h"
#include "llm_fixture.h"

#include <cerrno>
#include <fstream>
#include <gtest/gtest.h>
#include <ostream>

namespace assistant {
namespace {

namespace fs = std::filesystem;
using framework::Json;
using namespace std::chrono_literals;
using test::FakeHttpServer;
using test::HttpRequest;
using test::Reply;
using Clock = std::chrono::steady_clock;

// Parameters print as their case names (in test names and failure messages).
template <class Case>
requires requires(const Case& c) {
  c.name;
}
// GoogleTest finds PrintTo by argument-dependent lookup, so this has to stay in the namespace of
// the case structs. The constraint keeps the template away from types without a printable name
// member, which go on using the default printing.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// Carries neither a Content-Length nor a chunked coding, so only the closing of the connection
// marks the end of the reply. Cases without a final line depend on that.
const std::string kStreamHead = "HTTP/1.1 200 OK\r\n"
                                "Content-Type: application/x-ndjson; charset=utf-8\r\n"
                                "Cache-Control: no-cache\r\n"
                                "Connection: close\r\n"
                                "\r\n";

// The newline ends the record; a reader that works line by line can't tell a finished object from
// a half-received one without it.
std::string line(const Json& j) {
  return j.dump() + "\n";
}

// A bridge that reports ready for the folder and answers the question with the given reply.
test::Handler scripted_bridge(std::string agent_dir, Reply reply) {
  // The lambda owns copies of both values because the server calls it from its own threads long
  // after this function has returned.
  return [agent_dir = std::move(agent_dir), reply = std::move(reply)](const HttpRequest& r) {
    // Health is answered every time it is asked, since one question asks for it more than once:
    // during the port search and again as a readiness check.
    if (r.method == "GET" && r.path == "/health")
      return test::json_reply(200, test::health_body(agent_dir));
    // The stored reply is copied out, so each further request to the same server gets the same
    // script from its first piece.
    return reply;
  };
}

// The deleter does nothing because the sink is a local variable of the test; an ordinary
// shared_ptr would try to free it.
framework::Channel channel_to(test::RecordingSink& sink) {
  // The sink outlives every send of the test.
  return framework::Channel(std::shared_ptr<framework::DeliverySink>(&sink, [](auto*) {}),
                            test::FakeCall::kChannel);
}

// Keeps only the third element of each delivered item, so the tests compare what was sent and in
// which order, without the fields in front of it.
std::vector<Json> payloads(test::RecordingSink& sink) {
  std::vector<Json> out;
  for (const Json& item : sink.items())
    out.push_back(item[2]);
  return out;
}

Json delta(const std::string& text) {
  return Json{{"kind", "delta"}, {"text", text}};
}
// The expected notice that the bridge failed, with its reason. It is sent whether or not a model
// server then manages to answer, so failing cases expect it too.
Json fallback(const std::string& reason) {
  return Json{{"kind", "fallback"}, {"reason", reason}};
}

// GoogleTest builds a new fixture for each test, so env starts afresh every time. Servers declared
// in a test body are destroyed before env, because the body ends before the fixture does.
class AskTest : public ::testing::Test {
protected:
  // The scripted bridges here live in the test process itself.
  void SetUp() override { test_hooks::set_trust_this_process(true); }
  test::LlmEnvironment env;
};

// ---- reading a streamed reply ---------------------------------------------------------------

struct StreamCase {
  // Also becomes part of the test name, so it must be unique within the suite and hold only
  // letters, digits and underscores.
  const char* name;
  std::vector<std::string> pieces; // what the bridge sends after the request, piece by piece
  // The texts of the delta events expected, in order and untrimmed, even where the final answer is
  // trimmed.
  std::vector<std::string> deltas;
  bool ok;
  std::string text; // the answer, or the reason (a prefix when prefix is set)
  // For reasons that end in text this table doesn't fix, such as the details after "ответ модели
  // не JSON: ".
  bool prefix = false;
};

class StreamReading : public AskTest, public ::testing::WithParamInterface<StreamCase> {};

// Runs one question against a bridge that plays the scripted pieces, then checks both the returned
// value and the events. No model server is started, so a bridge failure can't be covered up by a
// fallback answer and its reason comes back as the error.
TEST_P(StreamReading, DeltasThenAnswerOrReason) {
  const StreamCase& c = GetParam();
  // The 20 ms pause before each piece makes it likely that the pieces arrive in separate reads,
  // which is what the split-line cases are about. The health reply has no such pause.
  FakeHttpServer bridge(env.bridge_port(),
                        scripted_bridge(env.agent_dir().string(), Reply{c.pieces, 20ms}));
  ASSERT_TRUE(bridge.listening());
  test::RecordingSink sink;
  auto result = llm_stream_blocking("вопрос", "", env.agent_dir().string(), channel_to(sink));

  std::vector<Json> expected;
  for (const std::string& d : c.deltas)
    expected.push_back(delta(d));
  ASSERT_EQ(result.ok(), c.ok) << (result ? result.value() : result.error());
  const std::string got = result ? result.value() : result.error();
  if (c.prefix)
    EXPECT_EQ(got.rfind(c.text, 0), 0u) << got;
  else
    EXPECT_EQ(got, c.text);
  // Without a model server the fallback fails: the reason is announced, then rejected.
  if (!c.ok) expected.push_back(fallback(got));
  // Comparing the whole list also catches extra, repeated or reordered events, such as a delta
  // sent after an error line.
  EXPECT_EQ(payloads(sink), expected);
}

// Sends the success head as a piece of its own, ahead of the given lines. Cases that test the head
// or the status spell out their pieces without this helper.
std::vector<std::string> stream(std::vector<std::string> lines) {
  lines.insert(lines.begin(), kStreamHead);
  return lines;
}

// With status 200, string "d" values are sent on as they come and also joined: "При" and "вет "
// give "Привет " and, trimmed, "Привет". A non-blank "final" replaces the joined text, while a
// blank one leaves it in place. In a line holding both, a string "d" wins and "final" is ignored.
// An "error" line ends the reading, so the later "late" is never delivered. With another status
// the body is read as one JSON reply, which gives its error message or else "HTTP" and the status.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamReading,
    ::testing::Values(
        StreamCase{"pieces_then_close",
                   stream({line({{"d", "При"}}), line({{"d", "вет "}})}),
                   {"При", "вет "},
                   true,
                   "Привет"},
        StreamCase{"blank_final_keeps_pieces",
                   stream({line({{"d", " a"}}), line({{"d", "b "}}), line({{"final", "  "}})}),
                   {" a", "b "},
                   true,
                   "ab"},
        StreamCase{"final_wins_over_pieces",
                   stream({line({{"d", "x"}}), line({{"final", " итог "}, {"mode", "agent"}})}),
                   {"x"},
                   true,
                   "итог"},
        StreamCase{"piece_and_final_in_one_line_is_a_piece",
                   stream({line({{"d", "p"}, {"final", "f"}})}),
                   {"p"},
                   true,
                   "p"},
        StreamCase{"number_piece_with_final_ends",
                   stream({line({{"d", 1}, {"final", "f"}})}),
                   {},
                   true,
                   "f"},
        StreamCase{"empty_piece_still_sent",
                   stream({line({{"d", ""}}), line({{"d", "x"}}), line({{"final", ""}})}),
                   {"", "x"},
                   true,
                   "x"},
        StreamCase{"junk_lines_skipped",
                   stream({"\n", "1a\r\n", "plain text\n", "[1,2]\n", "{\"other\":1}\n",
                           "{\"d\":\"a\"}\r\n", "\r\n", "0\r\n", line({{"final", "a"}})}),
                   {"a"},
                   true,
                   "a"},
        StreamCase{"lines_split_across_writes",
                   stream({"{\"d\":\"по", "лови", "на\"}\n{\"fi", "nal\":\"половина\"}\n"}),
                   {"половина"},
                   true,
                   "половина"},
        StreamCase{"bad_utf8_in_piece_replaced",
                   stream({"{\"d\":\"a\xff\"}\n"}),
                   {"a\xEF\xBF\xBD"},
                   true,
                   "a\xEF\xBF\xBD"},
        StreamCase{"chunked_coding_lines_skipped",
                   {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                    "c\r\n{\"d\":\"ab\"}\n\r\n", "0\r\n\r\n"},
                   {"ab"},
                   true,
                   "ab"},
        StreamCase{"plus_in_status",
                   {"HTTP/1.1 +200 OK\r\n\r\n", line({{"final", "ok"}})},
                   {},
                   true,
                   "ok"},
        StreamCase{"error_line_first",
                   stream({line({{"error", "E"}}), line({{"d", "late"}})}),
                   {},
                   false,
                   "E"},
        StreamCase{"error_after_pieces",
                   stream({line({{"d", "a"}}), line({{"error", "сбой"}})}),
                   {"a"},
                   false,
                   "сбой"},
        StreamCase{"empty_error_text", stream({line({{"error", ""}})}), {}, false, ""},
        StreamCase{"end_without_lines", stream({}), {}, false, "Tovrin прервал ответ"},
        StreamCase{
            "headers_cut_by_end", {"HTTP/1.1 200 OK\r\nX: y"}, {}, false, "Tovrin прервал ответ"},
        StreamCase{"blank_pieces_only",
                   stream({line({{"d", "  "}})}),
                   {"  "},
                   false,
                   "Tovrin прервал ответ"},
        StreamCase{"empty_final_nothing_before",
                   stream({line({{"final", " "}})}),
                   {},
                   false,
                   "пустой ответ"},
        StreamCase{"status_503_error_message",
                   {test::http_reply(
                       503, R"({"error":{"message":"Tovrin loading: модель загружается"}})")},
                   {},
                   false,
                   "Tovrin loading: модель загружается"},
        StreamCase{"status_500_not_json",
                   {"HTTP/1.1 500 X\r\n\r\noops"},
                   {},
                   false,
                   "ответ модели не JSON: ",
                   true},
        StreamCase{"status_404_with_content",
                   {test::http_reply(404, R"({"choices":[{"message":{"content":"x"}}]})")},
                   {},
                   false,
                   "HTTP 404"},
        StreamCase{"one_word_status_line_is_status_0",
                   {"HTTP/1.1\r\n\r\n", R"({"choices":[{"message":{"content":"x"}}]})"},
                   {},
                   false,
                   "HTTP 0"},
        StreamCase{"status_above_16_bits_is_status_0",
                   {"HTTP/1.1 70000 X\r\n\r\n", R"({"error":"big"})"},
                   {},
                   false,
                   "big"},
        StreamCase{"closed_without_a_byte", {}, {}, false, "ответ модели не JSON: ", true},
        StreamCase{"bad_utf8_error_body_is_empty",
                   {"HTTP/1.1 500 X\r\n\r\n\xff{}"},
                   {},
                   false,
                   "ответ модели не JSON: ",
                   true},
        StreamCase{"bad_utf8_status_line",
                   {"HTTP/1.1 200 \xff\r\n\r\n", line({{"final", "x"}})},
                   {},
                   false,
                   "stream did not contain valid UTF-8"},
        StreamCase{"bad_utf8_header",
                   {"HTTP/1.1 200 OK\r\nX: \xfe\r\n\r\n", line({{"final", "x"}})},
                   {},
                   false,
                   "stream did not contain valid UTF-8"}),
    [](const auto& info) { return std::string(info.param.name); });

// The bridge sits on the port with index 3, so the search must get past three ports where this
// test runs nothing before it finds the folder's bridge.
TEST_F(AskTest, StreamRequestBytesAndToken) {
  FakeHttpServer bridge(
      env.bridge_port(3),
      scripted_bridge(env.agent_dir().string(), Reply{{kStreamHead, line({{"final", "ok"}})}}));
  test::RecordingSink sink;
  auto result =
      llm_stream_blocking("Как дела", "контекст чата", env.agent_dir().string(), channel_to(sink));
  ASSERT_TRUE(result) << result.error();
  const auto posts = bridge.requests("POST", "/v1/chat/completions");
  ASSERT_EQ(posts.size(), 1u);
  // Read from disk and then expected inside the request, so the token file and the header sent
  // have to agree.
  const std::string token = test::read_file(env.app_data() / "tovrin_bridge.token");
  EXPECT_EQ(token.size(), 32u);
  // Compares every byte, headers and their order included. The expected text comes from the
  // program's own builder, so this checks that the right port, token and body reach it, not that
  // the builder's format is right.
  EXPECT_EQ(posts[0].raw,
            bridge_stream_request(env.bridge_port(3), token,
                                  bridge_stream_request_body("Как дела", "контекст чата")));
  // The search probed the ports up to the bridge and no further.
  EXPECT_EQ(bridge.requests("GET", "/health").size(), 2u); // the search, then readiness
}

// The bridge sends a good head and then holds the connection open without a word, so neither data
// nor a close can end the read; only the receive timeout can.
TEST_F(AskTest, SilentBridgeFailsAfterTheReceiveTimeout) {
  // Cut to one second so that the test needn't sit through the normal wait.
  test_hooks::set_waits({.stream_read_timeout_seconds = 1});
  FakeHttpServer bridge(env.bridge_port(),
                        scripted_bridge(env.agent_dir().string(), Reply{{kStreamHead}, {}, true}));
  test::RecordingSink sink;
  auto result = llm_stream_blocking("q", "", env.agent_dir().string(), channel_to(sink));
  ASSERT_FALSE(result);
  // A socket receive timeout shows up as EAGAIN, and its system text serves as both the returned
  // error and the announced reason.
  EXPECT_EQ(result.error(), system_error_text(EAGAIN));
  EXPECT_EQ(payloads(sink), std::vector<Json>{fallback(system_error_text(EAGAIN))});
}

TEST_F(AskTest, TricklingHealthEndsWithinItsDeadlineAndTheSearchGoesOn) {
  // One byte a second, for minutes: each read is quick, the answer never ends.
  const std::string body = test::health_body(env.agent_dir().string());
  // One piece for each byte, so the server's pause applies between single characters. The reply
  // itself is a good health answer for the right folder, which leaves slowness as the only ground
  // for refusing it.
  std::vector<std::string> bytes;
  for (const char c : test::http_reply(200, body))
    bytes.emplace_back(1, c);
  // Ignores the path, so a question posted here by mistake would be trickled too, and would show
  // up in the request list checked at the end.
  FakeHttpServer trickler(env.bridge_port(0), [bytes](const HttpRequest&) {
    return Reply{bytes, 1000ms};
  });
  FakeHttpServer bridge(
      env.bridge_port(1),
      scripted_bridge(env.agent_dir().string(),
                      test::json_reply(200, R"({"choices":[{"message":{"content":"да"}}]})")));
  // A steady clock is used because a change of the system time must not disturb the measured span.
  auto started = Clock::now();
  EXPECT_FALSE(probe_bridge_health(env.bridge_port(0)));
  auto took = Clock::now() - started;
  // The lower bound shows that the probe gave up at its overall deadline, which is the read
  // timeout times the factor, and not at once for another reason. The 100 ms allow for timer
  // rounding.
  EXPECT_GE(took,
            std::chrono::seconds(kLocalExchangeDeadlineFactor * kHealthReadTimeoutSeconds) - 100ms);
  // The upper bound leaves 1.5 seconds for scheduling. A limit on single reads alone would fail
  // here, since a byte arrives each second and keeps renewing it.
  EXPECT_LT(took, std::chrono::seconds(kLocalExchangeDeadlineFactor * kHealthReadTimeoutSeconds) +
                      1500ms);

  // A question after it is not stuck behind it: the search passes the trickler once.
  started = Clock::now();
  // The trickler holds the first port and the working bridge the next one, so the search must give
  // up on the first before it can get this answer.
  auto once = llm_ask_blocking("вопрос", env.agent_dir().string());
  took = Clock::now() - started;
  ASSERT_TRUE(once) << once.error();
  EXPECT_EQ(once.value(), "да");
  EXPECT_LT(took,
            std::chrono::seconds(kLocalExchangeDeadlineFactor * kHealthReadTimeoutSeconds) + 3s);
  EXPECT_TRUE(trickler.requests("POST", "/v1/chat/completions").empty());
}

// The bridge fails with "E", the fallback skips the embedding model and asks "qwen2.5", and the
// trimmed answer gets a mark that carries the bridge's reason. The caller sees a success, and the
// event list holds just the fallback notice: the model's answer isn't sent as deltas.
TEST_F(AskTest, FallbackAnswersWithTheMark) {
  FakeHttpServer bridge(
      env.bridge_port(),
      scripted_bridge(env.agent_dir().string(), Reply{{kStreamHead, line({{"error", "E"}})}}));
  FakeHttpServer lm(env.ports().lm_studio,
                    test::model_server({"text-embedding-nomic", "qwen2.5"}, " ответ A "));
  test::RecordingSink sink;
  auto result =
      llm_stream_blocking("вопрос", "контекст", env.agent_dir().string(), channel_to(sink));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result.value(), "ответ A\n\n_(ответ LM Studio — E)_");
  EXPECT_EQ(payloads(sink), std::vector<Json>{fallback("E")});
  const auto asked = lm.requests("POST", "/v1/chat/completions");
  ASSERT_EQ(asked.size(), 1u);
  // The chat context must go along to the fallback model, since the bridge that had received it
  // gave no answer.
  EXPECT_EQ(asked[0].body, fallback_request_body("qwen2.5", "вопрос", "контекст"));
  EXPECT_NE(asked[0].raw.find("\r\nContent-Length: "), std::string::npos);
  // The token belongs to the bridge and must not be sent to a model server.
  EXPECT_EQ(asked[0].raw.find("X-Tovrin-Token"), std::string::npos);
}

// The bridge closes right after its head, and the model's answer of three blanks trims to nothing.
// That still counts as a success, so the result is the mark alone, with its leading blank lines.
TEST_F(AskTest, FallbackWithEmptyAnswerStillMarks) {
  FakeHttpServer bridge(env.bridge_port(),
                        scripted_bridge(env.agent_dir().string(), Reply{{kStreamHead}}));
  FakeHttpServer ollama(env.ports().ollama, test::model_server({"llama3"}, "   "));
  test::RecordingSink sink;
  auto result = llm_stream_blocking("q", "", env.agent_dir().string(), channel_to(sink));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result.value(), "\n\n_(ответ LM Studio — Tovrin прервал ответ)_");
}

// The folder exists but is empty, and nothing listens on any port. Both the streamed and the
// one-shot question must return the text that names the folder, not whatever the failed fallback
// reported.
TEST_F(AskTest, NoAgentNoServerGivesTheNotFoundText) {
  const fs::path empty = env.root() / "empty";
  fs::create_directories(empty);
  test::RecordingSink sink;
  auto result = llm_stream_blocking("q", "", empty.string(), channel_to(sink));
  const std::string text = agent_not_found_text(empty.string());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), text);
  EXPECT_EQ(payloads(sink), std::vector<Json>{fallback(text)});
  auto once = llm_ask_blocking("q", empty.string());
  ASSERT_FALSE(once);
  EXPECT_EQ(once.error(), text);
}

// ---- the one-shot question ------------------------------------------------------------------

struct AskCase {
  const char* name;
  // The raw bytes of the whole HTTP reply, status line included, so a case can also be malformed.
  std::string reply;
  bool ok;
  std::string text;
  bool prefix = false;
};

class AskReading : public AskTest, public ::testing::WithParamInterface<AskCase> {};

// The reply goes out in one piece. As no model server runs, a failed fallback leaves the bridge's
// own reason as the error.
TEST_P(AskReading, AnswerOrReason) {
  const AskCase& c = GetParam();
  FakeHttpServer bridge(env.bridge_port(),
                        scripted_bridge(env.agent_dir().string(), Reply{{c.reply}}));
  auto result = llm_ask_blocking("вопрос", env.agent_dir().string());
  ASSERT_EQ(result.ok(), c.ok) << (result ? result.value() : result.error());
  const std::string got = result ? result.value() : result.error();
  if (c.prefix)
    EXPECT_EQ(got.rfind(c.text, 0), 0u) << got;
  else
    EXPECT_EQ(got, c.text);
}

// In chunked_reply the sizes are hexadecimal: "b" is the 11 bytes of {"choices": and "1e" the 30
// bytes that follow. The JSON is cut between the chunks, so it parses only once they are decoded
// and joined; the capital in "Chunked" demands a comparison that ignores case. In bad_response the
// blank line after the headers never comes. A 404 is refused even though its body holds usable
// content.
INSTANTIATE_TEST_SUITE_P(
    Cases, AskReading,
    ::testing::Values(
        AskCase{"content_trimmed",
                test::http_reply(200, R"({"choices":[{"message":{"content":"  слово \n"}}]})"),
                true, "слово"},
        AskCase{"chunked_reply",
                "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n"
                "b\r\n{\"choices\":\r\n"
                "1e\r\n[{\"message\":{\"content\":\"x\"}}]}\r\n0\r\n\r\n",
                true, "x"},
        AskCase{"blank_content",
                test::http_reply(200, R"({"choices":[{"message":{"content":" "}}]})"), false,
                "пустой ответ"},
        AskCase{"status_503_message",
                test::http_reply(503, R"({"error":{"message":"Tovrin error: нет видеокарты"}})"),
                false, "Tovrin error: нет видеокарты"},
        AskCase{"status_404_with_content",
                test::http_reply(404, R"({"choices":[{"message":{"content":"x"}}]})"), false,
                "HTTP 404"},
        AskCase{"not_json", test::http_reply(200, "<html>"), false, "ответ модели не JSON: ", true},
        AskCase{"bad_response", "HTTP/1.1 200 OK\r\n", false, "bad response"}),
    [](const auto& info) { return std::string(info.param.name); });

// The bridge answers 200 with blank content, which counts as a failure and starts the fallback.
// The one-shot call has no context argument, so a context written into the prompt must travel
// unchanged, line break included.
TEST_F(AskTest, OneShotRequestBytesAndFallbackWithoutContext) {
  FakeHttpServer bridge(
      env.bridge_port(),
      scripted_bridge(env.agent_dir().string(),
                      test::json_reply(200, R"({"choices":[{"message":{"content":" \t"}}]})")));
  FakeHttpServer lm(env.ports().lm_studio, test::model_server({"qwen"}, "A"));
  auto result = llm_ask_blocking("Что нового\nконтекст в запросе", env.agent_dir().string());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result.value(), "A\n\n_(ответ LM Studio — пустой ответ)_");

  const auto posts = bridge.requests("POST", "/v1/chat/completions");
  ASSERT_EQ(posts.size(), 1u);
  const std::string token = test::read_file(env.app_data() / "tovrin_bridge.token");
  EXPECT_EQ(posts[0].raw, build_local_http_request(
                              env.bridge_port(), "POST", "/v1/chat/completions",
                              bridge_ask_request_body("Что нового\nконтекст в запросе"), token));
  const auto asked = lm.requests("POST", "/v1/chat/completions");
  ASSERT_EQ(asked.size(), 1u);
  // The context passed on is empty, since the prompt already holds all the text there is.
  EXPECT_EQ(asked[0].body, fallback_request_body("qwen", "Что нового\nконтекст в запросе", ""));
}

// ---- local model servers --------------------------------------------------------------------

struct ServerSpec {
  std::vector<std::string> ids;
  // Applies to the model list only; chat requests to the same server would still be answered with
  // 200.
  int status = 200;
};

struct ProbeCase {
  const char* name;
  // An empty optional means that nothing listens on that port, which differs from a server running
  // with an empty list.
  std::optional<ServerSpec> lm_studio;
  std::optional<ServerSpec> ollama;
  int chosen; // 0 LM Studio, 1 Ollama, -1 none
  std::string model;
};

class Probe : public AskTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(Probe, ChoosesServerAndModel) {
  const ProbeCase& c = GetParam();
  // The server can be neither copied nor moved, so each optional builds it in place, and only when
  // the case asks for one.
  std::optional<FakeHttpServer> lm;
  std::optional<FakeHttpServer> ollama;
  if (c.lm_studio)
    lm.emplace(env.ports().lm_studio,
               test::model_server(c.lm_studio->ids, "a", c.lm_studio->status));
  if (c.ollama)
    ollama.emplace(env.ports().ollama, test::model_server(c.ollama->ids, "b", c.ollama->status));
  auto found = probe_local_model_servers();
  if (c.chosen < 0) {
    // The streamed text is evaluated only if the check fails, that is, when found holds a value,
    // so reading it here never touches an empty optional.
    EXPECT_FALSE(found) << found->model;
    return;
  }
  ASSERT_TRUE(found);
  EXPECT_EQ(found->port, c.chosen == 0 ? env.ports().lm_studio : env.ports().ollama);
  EXPECT_EQ(found->model, c.model);
  if (lm) {
    // Holds even where LM Studio is passed over: its list is asked for once and not retried before
    // the probe moves on.
    EXPECT_EQ(lm->requests("GET", "/v1/models").size(), 1u);
  }
}

// Models with "embed" in their ids are passed over whatever the case of the letters, so
// "Nomic-Embed" and "BGE-EMBEDDING" leave LM Studio with nothing to choose and Ollama's
// "llama3:8b" is taken. A list sent with status 500 is ignored although it names a model.
INSTANTIATE_TEST_SUITE_P(
    Cases, Probe,
    ::testing::Values(
        ProbeCase{"embedding_listed_first",
                  ServerSpec{{"text-embedding-nomic-embed-text-v1.5", "qwen2.5-7b-instruct"}},
                  ServerSpec{{"llama3"}}, 0, "qwen2.5-7b-instruct"},
        ProbeCase{"only_embedding_models_move_on", ServerSpec{{"Nomic-Embed", "BGE-EMBEDDING"}},
                  ServerSpec{{"llama3:8b"}}, 1, "llama3:8b"},
        ProbeCase{"status_500_moves_on", ServerSpec{{"qwen"}, 500}, ServerSpec{{"llama3"}}, 1,
                  "llama3"},
        ProbeCase{"lm_studio_not_running", std::nullopt, ServerSpec{{"llama3"}}, 1, "llama3"},
        ProbeCase{"empty_lists", ServerSpec{{}}, ServerSpec{{}}, -1, ""},
        ProbeCase{"nothing_running", std::nullopt, std::nullopt, -1, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The model list succeeds and only the chat request gets 500, so the server is chosen first and
// the failure surfaces as the result of the question.
TEST_F(AskTest, FallbackFailsWhenAServerAnswersBadly) {
  FakeHttpServer lm(env.ports().lm_studio, test::model_server({"qwen"}, "x", 200, 500));
  auto r = ask_fallback_model("q", "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "HTTP 500");
}

// ---- the LM Studio tool ---------------------------------------------------------------------

std::vector<Json> lms_runs(test::LlmEnvironment& env) {
  std::vector<Json> runs;
  // If the tool never ran and the file doesn't exist, the first getline fails and the list is
  // empty, which is how tests check that nothing was started.
  std::ifstream in(env.lms_trace());
  for (std::string l; std::getline(in, l);)
    runs.push_back(Json::parse(l));
  return runs;
}

TEST_F(AskTest, StartsLmStudioWhenNoServerAnswers) {
  env.install_lms({"--models", "text-embedding-x,qwen-lms", "--reply", " из LM Studio "});
  auto result = ask_fallback_model("q", "");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result.value(), "из LM Studio");
  // The tool must be run exactly once, with these arguments and in this order.
  EXPECT_EQ(lms_runs(env), (std::vector<Json>{Json::array({"server", "start"})}));
  // The server started by the tool now serves without another start.
  EXPECT_TRUE(ask_fallback_model("q", ""));
  EXPECT_EQ(lms_runs(env).size(), 1u);
}

// Starting and being usable are judged apart: any HTTP answer, even 503, shows that the server is
// up, while the probe also needs a list it can take a model from.
TEST_F(AskTest, LmStudioAnsweringWithoutModelsCountsAsStartedButFails) {
  env.install_lms({"--models", "qwen", "--models-status", "503"});
  EXPECT_TRUE(start_lm_studio_server());
  EXPECT_FALSE(probe_local_model_servers());
  EXPECT_FALSE(ask_fallback_model("q", ""));
}

// Goes through the refusals one after another: no tool installed, then a tool but no HOME, then a
// USERPROFILE that points to a folder without the tool.
TEST_F(AskTest, NoToolNoHomeNoStart) {
  EXPECT_FALSE(start_lm_studio_server());
  env.install_lms({"--models", "qwen"});
  env.env().set("HOME", std::nullopt);
  EXPECT_FALSE(start_lm_studio_server());
  // USERPROFILE comes before HOME.
  env.env().set("USERPROFILE", (env.root() / "elsewhere").string());
  env.env().set("HOME", (env.root() / "home").string());
  EXPECT_FALSE(start_lm_studio_server());
  // Checked once at the end, which covers all three refusals.
  EXPECT_TRUE(lms_runs(env).empty());
}

// Takes the warm-up through its steps in order: an agent in the default folder, a server already
// running, and last the tool. The tool is installed from the start, so an empty run list shows
// that the earlier step was enough, not that there was nothing to run.
TEST_F(AskTest, WarmUp) {
  env.install_lms({"--models", "qwen"});
  // An agent in the default folder (relative on this platform): nothing else is tried.
  fs::create_directories("C:\\ostrel");
  test::write_file("C:\\ostrel/morvane.py", "");
  warm_up_local_llm();
  EXPECT_TRUE(lms_runs(env).empty());
  // A backslash is an ordinary character in a POSIX file name, so the folder lies in the working
  // directory, outside env. Left behind, it would satisfy the steps below and any later test that
  // looks there.
  fs::remove_all("C:\\ostrel");
  {
    // A server that lists a model is enough.
    FakeHttpServer ollama(env.ports().ollama, test::model_server({"llama3"}, "x"));
    warm_up_local_llm();
    EXPECT_TRUE(lms_runs(env).empty());
    EXPECT_EQ(ollama.requests("GET", "/v1/models").size(), 1u);
  }
  // The Ollama server stopped at the end of its block and the agent folder is gone, so only the
  // tool is left.
  warm_up_local_llm();
  EXPECT_EQ(lms_runs(env).size(), 1u);
  EXPECT_TRUE(probe_local_model_servers());
}

// ---- the command tasks ----------------------------------------------------------------------

struct ArgsCase {
  const char* name;
  const char* command;
  Json args;
  // The whole message, compared exactly, so it also fixes which argument is refused first.
  std::string error;
};

class CommandArgs : public AskTest, public ::testing::WithParamInterface<ArgsCase> {};

// Spawns the command as a task with bad arguments and waits for its refusal. No bridge or model
// server is needed, because decoding fails before one would be asked.
TEST_P(CommandArgs, RefusedInTableOrder) {
  const ArgsCase& c = GetParam();
  framework::Runtime runtime(2);
  test::FakeCall call(c.command, c.args);
  // A std::string makes the comparisons below look at the text; comparing two character pointers
  // would compare addresses.
  const std::string cmd = c.command;
  if (cmd == "tovrin_llm_status") {
    runtime.spawn(tovrin_llm_status(runtime, call.invocation()));
  } else if (cmd == "tovrin_llm_stream") {
    runtime.spawn(tovrin_llm_stream(runtime, call.invocation()));
  } else {
    // Takes every name not matched above, so a case for a further command needs a branch of its
    // own or it would run this one.
    runtime.spawn(tovrin_llm(runtime, call.invocation()));
  }
  auto answer = call.wait_answer(10s);
  // Stops the test here on a timeout, as the lines below read through the optional.
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->value, c.error);
  EXPECT_TRUE(call.events().empty());
}

// Several cases carry more than one fault, and the message must name the argument decoded first:
// agentDir before start, and for the stream prompt, context, agentDir, then onEvent. So {"prompt":
// "q", "context": 1} is refused for its context although onEvent is missing too. A null prompt
// counts as missing, and the channel text needs a number after its colon.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandArgs,
    ::testing::Values(
        ArgsCase{"status_agent_dir_first",
                 "tovrin_llm_status",
                 {{"agentDir", 5}, {"start", "x"}},
                 "invalid args `agentDir` for command `tovrin_llm_status`: expected a string, got "
                 "number"},
        ArgsCase{
            "status_start_type",
            "tovrin_llm_status",
            {{"start", "yes"}},
            "invalid args `start` for command `tovrin_llm_status`: expected a boolean, got string"},
        ArgsCase{
            "stream_prompt_first",
            "tovrin_llm_stream",
            {{"onEvent", "bad"}},
            "invalid args `prompt` for command `tovrin_llm_stream`: missing required key prompt"},
        ArgsCase{"stream_context_before_channel",
                 "tovrin_llm_stream",
                 {{"prompt", "q"}, {"context", 1}},
                 "invalid args `context` for command `tovrin_llm_stream`: expected a string, got "
                 "number"},
        ArgsCase{"stream_agent_dir_before_channel",
                 "tovrin_llm_stream",
                 {{"prompt", "q"}, {"agentDir", true}, {"onEvent", "__CHANNEL__:7"}},
                 "invalid args `agentDir` for command `tovrin_llm_stream`: expected a string, got "
                 "boolean"},
        ArgsCase{
            "stream_channel_required",
            "tovrin_llm_stream",
            {{"prompt", "q"}},
            "invalid args `onEvent` for command `tovrin_llm_stream`: missing required key onEvent"},
        ArgsCase{"stream_channel_malformed",
                 "tovrin_llm_stream",
                 {{"prompt", "q"}, {"onEvent", "__CHANNEL__:x"}},
                 "invalid args `onEvent` for command `tovrin_llm_stream`: expected a channel"},
        ArgsCase{"ask_prompt_null",
                 "tovrin_llm",
                 {{"prompt", nullptr}},
                 "invalid args `prompt` for command `tovrin_llm`: missing required key prompt"}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs the stream as a command, from its arguments to the delivered items. The folder is passed
// with blanks and quotes around it, and these must be stripped or it wouldn't match the one the
// bridge reports.
TEST_F(AskTest, StreamCommandSendsEventsBeforeItsAnswer) {
  FakeHttpServer bridge(
      env.bridge_port(),
      scripted_bridge(env.agent_dir().string(), Reply{{kStreamHead, line({{"d", "a"}}),
                                                       line({{"d", "b"}}), line({{"final", "ab"}})},
                                                      5ms}));
  framework::Runtime runtime(2);
  // No context argument: the bridge gets an empty one.
  test::FakeCall call("tovrin_llm_stream", {{"prompt", "q"},
                                            {"agentDir", "  \"" + env.agent_dir().string() + "\" "},
                                            {"onEvent", "__CHANNEL__:7"}});
  runtime.spawn(tovrin_llm_stream(runtime, call.invocation()));
  auto answer = call.wait_answer();
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->ok);
  EXPECT_EQ(answer->value, "ab");
  // Events and the final answer share this list in order of arrival, which is what makes their
  // order testable. The "final" line adds no event, so two pieces and one answer make three items.
  const auto items = call.items();
  ASSERT_EQ(items.size(), 3u);
  // The 7 is the number given in "__CHANNEL__:7", so the events went to the channel the caller
  // named.
  EXPECT_EQ(items[0], Json::array({0, 7, delta("a")}));
  EXPECT_EQ(items[1], Json::array({0, 7, delta("b")}));
  // Channel events start with 0 and the answer with 1, so this shows the answer came last.
  EXPECT_EQ(items[2][0], 1);
  const auto posts = bridge.requests("POST", "/v1/chat/completions");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].body, bridge_stream_request_body("q", ""));
}

} // namespace
} // namespace assistant
