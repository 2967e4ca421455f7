// Pure parts of the launch, the commands and the fallback, as tables.
#include "assistant/bridge.h"
#include "assistant/bridge_peer.h"
#include "assistant/commands.h"
#include "assistant/model_servers.h"
#include "assistant/text.h"
#include "framework/json.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <ostream>

namespace assistant {
namespace {

namespace fs = std::filesystem;
using framework::to_text;

// Parameters print as their case names (in test names and failure messages).
template <class Case>
requires requires(const Case& c) {
  c.name;
}
// GoogleTest finds PrintTo through argument-dependent lookup, so it has to stand in the namespace
// of the case types. The requires clause makes this template more constrained than GoogleTest's
// own catch-all, which settles the overload choice. CommandCase relies on it; the other case types
// add a plain overload, which wins over a template.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// ---- status record -------------------------------------------------------------------------

struct StatusRow {
  const char* name;
  LlmStatus status;
  // The exact text expected, so key order, spacing and unescaped Cyrillic all count.
  const char* json;
};
void PrintTo(const StatusRow& c, std::ostream* os) { *os << c.name; }

// The status stays "ready" even for rows that report "error" or "starting": the state in the
// record comes from the first argument of make_llm_status, while the health supplies mode and
// model.
BridgeHealth health_with(std::optional<std::string> mode, std::optional<std::string> model) {
  BridgeHealth h;
  h.status = "ready";
  h.mode = std::move(mode);
  h.model = std::move(model);
  return h;
}

class StatusJson : public ::testing::TestWithParam<StatusRow> {};

TEST_P(StatusJson, IsCompactWithAllKeysInOrder) {
  EXPECT_EQ(to_text(llm_status_json(GetParam().status)), GetParam().json);
}

const BridgeHealth kAgentHealth = health_with("agent", "morvane-3b");
// No model here, so the row built from it expects "model":null rather than a missing key.
const BridgeHealth kRawHealth = health_with("raw", std::nullopt);

// Absent port, mode and model are written as null, so the page always finds the same six keys. The
// "loading" row needs the raw-string delimiter j because its message ends in a parenthesis
// followed by a quote, which would close a plain raw string. In "not_found_default" the C++ path
// holds one backslash, and the expected JSON shows it escaped as two. Case names become part of
// the test names, so they must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, StatusJson,
    ::testing::Values(
        StatusRow{
            "ready",
            make_llm_status("ready", "Tovrin готов", "/home/u/agent", 18790, &kAgentHealth),
            R"({"state":"ready","message":"Tovrin готов","agent_dir":"/home/u/agent","port":18790,"mode":"agent","model":"morvane-3b"})"},
        StatusRow{
            "error_without_text",
            make_llm_status("error", "Tovrin: ошибка загрузки модели — ", "/a", 18791, &kRawHealth),
            R"({"state":"error","message":"Tovrin: ошибка загрузки модели — ","agent_dir":"/a","port":18791,"mode":"raw","model":null})"},
        StatusRow{
            "loading",
            make_llm_status("starting", "Tovrin запускается… (загрузка модели)", "/a", 18799,
                            &kAgentHealth),
            R"j({"state":"starting","message":"Tovrin запускается… (загрузка модели)","agent_dir":"/a","port":18799,"mode":"agent","model":"morvane-3b"})j"},
        StatusRow{
            "child_starting",
            make_llm_status("starting", "Tovrin запускается…", "/a", 18790, nullptr),
            R"({"state":"starting","message":"Tovrin запускается…","agent_dir":"/a","port":18790,"mode":null,"model":null})"},
        StatusRow{
            "launch_failed",
            make_llm_status("error", "нет свободного порта 18790-18799 для Tovrin", "/a",
                            std::nullopt, nullptr),
            R"({"state":"error","message":"нет свободного порта 18790-18799 для Tovrin","agent_dir":"/a","port":null,"mode":null,"model":null})"},
        StatusRow{
            "stopped",
            make_llm_status("stopped", "Tovrin найден, запустится при первом вопросе", "/a",
                            std::nullopt, nullptr),
            R"({"state":"stopped","message":"Tovrin найден, запустится при первом вопросе","agent_dir":"/a","port":null,"mode":null,"model":null})"},
        StatusRow{
            "not_found_default",
            make_llm_status("not_found", agent_not_found_text("C:\\ostrel"), "C:\\ostrel",
                            std::nullopt, nullptr),
            R"({"state":"not_found","message":"Tovrin не найден в «C:\\ostrel». Укажите папку Tovrin (ostrel) в Настройки → Tovrin.","agent_dir":"C:\\ostrel","port":null,"mode":null,"model":null})"},
        StatusRow{
            "escapes_quotes_and_controls",
            make_llm_status("stopped", "x", "/a \"b\"\t", std::nullopt, nullptr),
            R"({"state":"stopped","message":"x","agent_dir":"/a \"b\"\t","port":null,"mode":null,"model":null})"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- reply reading --------------------------------------------------------------------------

struct ReplyCase {
  const char* name;
  const char* body;
  bool ok;
  const char* text; // the answer, or the failure text (a prefix when prefix is set)
  bool prefix = false;
};
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class ParseChatReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ParseChatReply, Reads) {
  const ReplyCase& c = GetParam();
  auto r = parse_chat_reply(c.body);
  // Fatal on a mismatch, because the text below would otherwise be compared with the wrong side of
  // the result; the streamed text shows what came back instead.
  ASSERT_EQ(r.ok(), c.ok) << (r ? r.value() : r.error());
  const std::string got = r ? r.value() : r.error();
  // rfind with position 0 can match at the start alone, which makes it a prefix test. It serves
  // the rows where the text goes on with a description of the parse failure that the table leaves
  // open.
  if (c.prefix)
    EXPECT_EQ(got.rfind(c.text, 0), 0u) << got;
  else
    EXPECT_EQ(got, c.text);
}

// A string content in the first choice decides the result, even when it is blank after trimming or
// an error stands beside it. Without one, the error counts, either as a string or as an object
// with a message, and an empty error string is kept as it is. What remains yields the fixed
// "пустой ответ". A first choice of the wrong type is not skipped in favour of a good second one.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseChatReply,
    ::testing::Values(
        ReplyCase{"content_trimmed", R"({"choices":[{"message":{"content":"  слово \n"}}]})", true,
                  "слово"},
        ReplyCase{"blank_content_is_empty_answer", R"({"choices":[{"message":{"content":" \t"}}]})",
                  true, ""},
        ReplyCase{"choice_wins_over_error",
                  R"({"choices":[{"message":{"content":"a"}}],"error":"e"})", true, "a"},
        ReplyCase{"error_string_with_empty_choices", R"({"choices":[],"error":"E"})", false, "E"},
        ReplyCase{"error_object_message", R"({"error":{"message":"M"}})", false, "M"},
        ReplyCase{"empty_error_text_kept", R"({"error":""})", false, ""},
        ReplyCase{"error_object_without_message", R"({"error":{"code":1}})", false, "пустой ответ"},
        ReplyCase{"content_not_a_string", R"({"choices":[{"message":{"content":null}}]})", false,
                  "пустой ответ"},
        ReplyCase{"first_choice_not_object", R"({"choices":[1,{"message":{"content":"b"}}]})",
                  false, "пустой ответ"},
        ReplyCase{"root_array", R"([1])", false, "пустой ответ"},
        ReplyCase{"not_json", "<html>", false, "ответ модели не JSON: ", true},
        ReplyCase{"empty_body", "", false, "ответ модели не JSON: ", true},
        ReplyCase{"cut_inside_a_character", "привет", false, "ответ модели не JSON: ", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseChatReply, ErrorDescriptionIsValidUtf8) {
  // Each of these letters takes two bytes in UTF-8. A parser that stops after the first byte and
  // quotes what it read would put half a character into its message, so the error text has to be
  // repaired before it is shown.
  auto r = parse_chat_reply("привет");
  ASSERT_FALSE(r);
  EXPECT_TRUE(text::is_valid_utf8(r.error()));
}

// ---- model choice ---------------------------------------------------------------------------

struct ModelCase {
  const char* name;
  const char* body;
  // Empty when no listed model can chat, and also when the body cannot be read: both count as "no
  // model", not as an error.
  std::optional<std::string> model;
};
void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }

class ChooseChatModel : public ::testing::TestWithParam<ModelCase> {};

TEST_P(ChooseChatModel, SkipsEmbeddingModels) {
  EXPECT_EQ(choose_chat_model(GetParam().body), GetParam().model);
}

// The first entry with a string id that lacks "embed" in any letter case is chosen. In
// "only_embed_any_case" both "Nomic-EMBED-text" and "bge-Embedding" contain it, so nothing is
// left. Entries of another shape are passed over without ending the search, and the chosen id
// keeps its spaces and capitals, since the server has to recognise it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChooseChatModel,
    ::testing::Values(
        ModelCase{"embedding_first",
                  R"({"data":[{"id":"text-embedding-nomic"},{"id":"qwen2.5-7b"}]})", "qwen2.5-7b"},
        ModelCase{"only_embed_any_case",
                  R"({"data":[{"id":"Nomic-EMBED-text"},{"id":"bge-Embedding"}]})", std::nullopt},
        ModelCase{"non_ascii_case_folding", R"({"data":[{"id":"ЕМБЕД-embed"},{"id":"Модель"}]})",
                  "Модель"},
        ModelCase{"entries_without_string_id",
                  R"({"data":[1,"x",{"id":5},{"name":"n"},{"id":"llama3"}]})", "llama3"},
        ModelCase{"id_kept_as_listed", R"({"data":[{"id":"  Llama 3 "}]})", "  Llama 3 "},
        ModelCase{"empty_data", R"({"data":[]})", std::nullopt},
        ModelCase{"data_not_array", R"({"data":{"id":"m"}})", std::nullopt},
        ModelCase{"root_not_object", R"([{"id":"m"}])", std::nullopt},
        ModelCase{"not_json", "nope", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- request bodies and marks ---------------------------------------------------------------

TEST(RequestBodies, HaveTheirKeysInOrder) {
  // An empty context is still sent as a key with an empty string, whereas the ask body further
  // down has no context key at all and turns streaming off.
  EXPECT_EQ(
      bridge_stream_request_body("q", ""),
      R"({"model":"tovrin","messages":[{"role":"user","content":"q"}],"context":"","stream":true})");
  EXPECT_EQ(
      bridge_stream_request_body("Привет \"ты\"", "чат"),
      R"({"model":"tovrin","messages":[{"role":"user","content":"Привет \"ты\""}],"context":"чат","stream":true})");
  EXPECT_EQ(bridge_ask_request_body("q"),
            R"({"model":"tovrin","messages":[{"role":"user","content":"q"}],"stream":false})");
  EXPECT_EQ(
      fallback_request_body("qwen", "q", ""),
      R"({"model":"qwen","messages":[{"role":"system","content":"Ты — Tovrin, помощник в чате Tovrin Vyre. Отвечай кратко и по делу, на языке вопроса."},{"role":"user","content":"q"}],"stream":false})");
  // The context follows the fixed system text after a blank line; with no context the text stays
  // unchanged, without trailing newlines.
  EXPECT_EQ(fallback_system_text("ctx"), std::string(kFallbackSystemText) + "\n\nctx");
  EXPECT_EQ(fallback_system_text(""), kFallbackSystemText);
}

TEST(RequestBodies, StreamRequestBytes) {
  // The request is compared byte for byte: the port appears again in Host, the length 2 is that of
  // "{}", and an empty line must separate the headers from the body.
  EXPECT_EQ(bridge_stream_request(18793, "0123456789abcdef0123456789abcdef", "{}"),
            "POST /v1/chat/completions HTTP/1.1\r\n"
            "Host: 127.0.0.1:18793\r\n"
            "Content-Type: application/json; charset=utf-8\r\n"
            "X-Tovrin-Token: 0123456789abcdef0123456789abcdef\r\n"
            "Content-Length: 2\r\n"
            "Connection: close\r\n"
            "\r\n"
            "{}");
  // The length counts bytes, not characters.
  EXPECT_NE(bridge_stream_request(1, "t", "ё").find("Content-Length: 2\r\n"), std::string::npos);
}

TEST(Texts, NotFoundAndFallbackMark) {
  EXPECT_EQ(agent_not_found_text("/x/y"),
            "Tovrin не найден в «/x/y». Укажите папку Tovrin (ostrel) в Настройки → Tovrin.");
  EXPECT_EQ(with_fallback_mark("A", "R"), "A\n\n_(ответ LM Studio — R)_");
  // An empty answer still gets the mark, so the reader sees the reason even when the model said
  // nothing.
  EXPECT_EQ(with_fallback_mark("", "пустой ответ"), "\n\n_(ответ LM Studio — пустой ответ)_");
}

// ---- health answers -------------------------------------------------------------------------

struct HealthCase {
  const char* name;
  const char* body;
  bool accepted;
  // This and the two fields below matter for accepted bodies; a rejected row leaves them at their
  // defaults and the test returns before reading them.
  std::uint64_t version = 0;
  std::optional<std::uint64_t> pid;
  std::string agent_dir;
};
void PrintTo(const HealthCase& c, std::ostream* os) { *os << c.name; }

class ParseHealth : public ::testing::TestWithParam<HealthCase> {};

TEST_P(ParseHealth, KeepsWhatTheHostUses) {
  const HealthCase& c = GetParam();
  auto h = parse_bridge_health(c.body);
  // Fatal, so the fields are not compared when acceptance itself went wrong.
  ASSERT_EQ(h.has_value(), c.accepted);
  if (!h) return;
  EXPECT_EQ(h->version, c.version);
  EXPECT_EQ(h->pid, c.pid);
  EXPECT_EQ(h->agent_dir, c.agent_dir);
}

// Acceptance needs the exact service name and a string status; the other fields fall back one by
// one. Version 3.0 is a decimal and reads as 0, pid -4 is dropped, and a numeric agent_dir becomes
// empty. The pid 4294967295 is the largest unsigned 32-bit number and must come through unchanged,
// so a signed 32-bit type on the way would break that row.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseHealth,
    ::testing::Values(
        HealthCase{
            "full",
            R"({"service":"tovrin-vyre-bridge","version":3,"status":"ready","agent_dir":"/a","pid":42})",
            true, 3, 42, "/a"},
        HealthCase{"no_version_is_zero", R"({"service":"tovrin-vyre-bridge","status":"loading"})",
                   true, 0, std::nullopt, ""},
        HealthCase{"decimal_version_is_zero",
                   R"({"service":"tovrin-vyre-bridge","version":3.0,"status":"ready","pid":-4})",
                   true, 0, std::nullopt, ""},
        HealthCase{
            "agent_dir_not_string",
            R"({"service":"tovrin-vyre-bridge","version":3,"status":"x","agent_dir":7,"pid":4294967295})",
            true, 3, 4294967295u, ""},
        HealthCase{"status_number", R"({"service":"tovrin-vyre-bridge","status":1})", false},
        HealthCase{"wrong_service", R"({"service":"tovrin-bridge","status":"ready"})", false},
        HealthCase{"no_service", R"({"status":"ready"})", false},
        HealthCase{"array", R"(["tovrin-vyre-bridge"])", false},
        HealthCase{"not_json", "ok", false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- log excerpt ----------------------------------------------------------------------------

struct TailCase {
  const char* name;
  std::string log;
  std::string tail;
};
void PrintTo(const TailCase& c, std::ostream* os) { *os << c.name; }

class LogTail : public ::testing::TestWithParam<TailCase> {};

TEST_P(LogTail, LastThreeLinesAtMost400Characters) {
  EXPECT_EQ(format_log_tail(GetParam().log), GetParam().tail);
}

// A final line break ends the last line and opens no new one, but blank lines count: "a\n\n\n" has
// three lines. The cut falls on the joined text, separators included. In "cut_at_start" that is 1
// + 3 + 300 + 3 + 200 = 507 characters; the last 400 are the 200 b's, the 3 of " | " and 197 a's.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogTail,
    ::testing::Values(TailCase{"empty", "", ""}, TailCase{"one_line_with_end", "a\n", "a"},
                      TailCase{"fewer_than_three", "a\nb", "a | b"},
                      TailCase{"last_three", "1\n2\n3\n4\n", "2 | 3 | 4"},
                      TailCase{"crlf_breaks", "1\r\n2\r\n3\r\n4\r\n", "2 | 3 | 4"},
                      TailCase{"blank_lines_count", "a\n\n\n", "a |  | "},
                      TailCase{"cut_at_start",
                               "x\n" + std::string(300, 'a') + "\n" + std::string(200, 'b'),
                               std::string(197, 'a') + " | " + std::string(200, 'b')},
                      TailCase{"counts_characters_not_bytes",
                               std::string("\n") +
                                   [] {
                                     std::string s;
                                     // The empty first line adds " | " in front, so 453 characters
                                     // are joined, and the cut takes away the separator and 50
                                     // letters.
                                     for (int i = 0; i < 450; ++i)
                                       s += "ж";
                                     return s;
                                   }(),
                               [] {
                                 std::string s;
                                 // 400 letters are 800 bytes here; a limit counted in bytes would
                                 // leave just 200 of them.
                                 for (int i = 0; i < 400; ++i)
                                   s += "ж";
                                 return s;
                               }()}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- interpreter, command line, environment -------------------------------------------------

struct InterpreterCase {
  const char* name;
  std::vector<std::string> present; // relative to the test root; "local/…" lies under LOCALAPPDATA
  // When false, LOCALAPPDATA is removed although the file under "local/" may still exist, which
  // shows that the variable opens that candidate and not the file on disk.
  bool local_set;
  std::string chosen; // relative to the test root, or "python3"
};
void PrintTo(const InterpreterCase& c, std::ostream* os) { *os << c.name; }

class Interpreter : public ::testing::TestWithParam<InterpreterCase> {};

TEST_P(Interpreter, FirstRegularFileInOrder) {
  const InterpreterCase& c = GetParam();
  test::HermeticHome home;
  const fs::path agent = home.root() / "agent";
  fs::create_directories(agent);
  for (const std::string& rel : c.present) {
    fs::create_directories((home.root() / rel).parent_path());
    test::write_file(home.root() / rel, "#!/bin/sh\n");
  }
  // A directory where a candidate would be does not count.
  fs::create_directories(agent / "venv_cuda313" / "bin" / "python3");
  if (!c.local_set) home.env().set("LOCALAPPDATA", std::nullopt);
  // The bare name is left for the search path to resolve, so it is not joined to the test root as
  // the other choices are.
  const std::string expected = c.chosen == "python3" ? c.chosen : (home.root() / c.chosen).string();
  EXPECT_EQ(choose_bridge_interpreter(agent.string()), expected);
}

// The rows with two candidates fix the order: the interpreter under LOCALAPPDATA comes before
// venv, and venv before .venv. Each lists its files in either order, because the result must not
// depend on which was created first.
INSTANTIATE_TEST_SUITE_P(
    Cases, Interpreter,
    ::testing::Values(
        InterpreterCase{"local_python_first",
                        {"local/Python/bin/python3", "agent/venv/bin/python3"},
                        true,
                        "local/Python/bin/python3"},
        InterpreterCase{"local_unset_skips_it",
                        {"local/Python/bin/python3", "agent/.venv/bin/python3"},
                        false,
                        "agent/.venv/bin/python3"},
        InterpreterCase{"venv_before_dot_venv",
                        {"agent/.venv/bin/python3", "agent/venv/bin/python3"},
                        true,
                        "agent/venv/bin/python3"},
        InterpreterCase{
            "dot_venv_without_venv", {"agent/.venv/bin/python3"}, true, "agent/.venv/bin/python3"},
        InterpreterCase{
            "cuda_last", {"agent/venv_cuda/bin/python3"}, true, "agent/venv_cuda/bin/python3"},
        InterpreterCase{"none_uses_search_path", {}, true, "python3"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Interpreter, LinksAreFollowed) {
  test::HermeticHome home;
  const fs::path agent = home.root() / "agent";
  fs::create_directories(agent / "venv" / "bin");
  fs::create_directories(agent / ".venv" / "bin");
  // A dangling link: the name exists in venv, which is tried first, but there is no regular file
  // behind it, so the search has to go on to .venv.
  fs::create_symlink(home.root() / "missing", agent / "venv" / "bin" / "python3");
  test::write_file(home.root() / "real", "");
  fs::create_symlink(home.root() / "real", agent / ".venv" / "bin" / "python3");
  // The path of the link is expected, not that of its target. Python finds its virtual environment
  // from the path it was started by, so resolving the link would lose the packages installed
  // there.
  EXPECT_EQ(choose_bridge_interpreter(agent.string()),
            (agent / ".venv" / "bin" / "python3").string());
}

TEST(BridgeCommand, ArgumentsInOrder) {
  // The folder " /a " stays a single argument with its blanks, since the arguments travel as a
  // list and no shell splits them. The port is turned into decimal text.
  EXPECT_EQ(bridge_command_line("/a/venv/bin/python3", "/d/tovrin_bridge.py", " /a ", 18794,
                                "/d/tovrin_bridge.log"),
            (std::vector<std::string>{"/a/venv/bin/python3", "/d/tovrin_bridge.py", "--agent-dir",
                                      " /a ", "--port", "18794", "--idle-min", "45", "--log",
                                      "/d/tovrin_bridge.log"}));
}

TEST(BridgeCommand, EnvironmentReplacesAndAppendsInOrder) {
  // PYTHONUTF8 and the token are here with old values to be replaced; PYTHONPATHX merely begins
  // like a replaced name, and EMPTY has nothing after its equals sign.
  const std::vector<std::string> base = {"HOME=/h", "PYTHONUTF8=0", "TOVRIN_BRIDGE_TOKEN=old",
                                         "PYTHONPATHX=keep", "EMPTY="};
  // Old entries are removed and the new ones appended, so no name occurs twice and the child
  // cannot pick up a stale token. Names are compared as a whole up to the equals sign, which is
  // why PYTHONPATHX survives.
  EXPECT_EQ(bridge_environment(base, "/agent", "tok"),
            (std::vector<std::string>{"HOME=/h", "PYTHONPATHX=keep", "EMPTY=", "PYTHONPATH=/agent",
                                      "PYTHONIOENCODING=utf-8", "PYTHONUTF8=1",
                                      "TOVRIN_BRIDGE_TOKEN=tok"}));
}

// ---- telling our bridge from anything else on its port -------------------------------------

TEST(ProcNetTcp, ReadsRowsOfBothFamilies) {
  const std::string v4 =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
      "inode\n"
      "   0: 0100007F:4966 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 "
      "171794 1 00000000d74bd164 100 0 0 10 0\n"
      "   1: 0100007F:4966 0100007F:D431 01 00000000:00000000 00:00000000 00000000  1000        0 "
      "0 1 0000000000000000 20 4 30 10 -1\n"
      "   2: garbage\n";
  const auto rows = parse_proc_net_tcp(v4, false);
  // The heading and the garbage row are dropped without an error. The check is fatal because the
  // lines below index both rows.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].local_port, 18790);
  EXPECT_EQ(rows[0].state, kTcpListen);
  EXPECT_EQ(rows[0].uid, 1000u);
  EXPECT_EQ(rows[0].inode, 171794u);
  EXPECT_TRUE(takes_loopback_connections(rows[0], 18790));
  EXPECT_FALSE(takes_loopback_connections(rows[0], 18791));
  EXPECT_EQ(rows[1].state, kTcpEstablished);
  // D431 in hexadecimal is 54321.
  EXPECT_EQ(rows[1].remote_port, 54321);
  EXPECT_EQ(rows[1].inode, 0u); // waiting in the listener's queue
  // Address and port match, but an established connection is not a listener.
  EXPECT_FALSE(takes_loopback_connections(rows[1], 18790));

  // An IPv6 address is printed as four 32-bit words, each with its bytes reversed on little-endian
  // machines. So ::1 ends in 01000000, and the ffff of a mapped IPv4 address shows up as FFFF0000
  // in the third word.
  const std::string v6 =
      "  sl  local_address                         remote_address                        st\n"
      "   0: 00000000000000000000000000000000:4966 00000000000000000000000000000000:0000 0A "
      "00000000:00000000 00:00000000 00000000  1000        0 5 1\n"
      "   1: 0000000000000000FFFF00000100007F:4966 00000000000000000000000000000000:0000 0A "
      "00000000:00000000 00:00000000 00000000  1000        0 6 1\n"
      "   2: 00000000000000000000000001000000:4966 00000000000000000000000000000000:0000 0A "
      "00000000:00000000 00:00000000 00000000  1000        0 7 1\n";
  const auto rows6 = parse_proc_net_tcp(v6, true);
  ASSERT_EQ(rows6.size(), 3u);
  EXPECT_TRUE(takes_loopback_connections(rows6[0], 18790));  // the IPv6 wildcard
  EXPECT_TRUE(takes_loopback_connections(rows6[1], 18790));  // ::ffff:127.0.0.1
  EXPECT_FALSE(takes_loopback_connections(rows6[2], 18790)); // ::1 takes no IPv4
}

TEST(ProcNetTcp, ListenersThatTakeLoopbackConnections) {
  const auto row = [](const char* local) {
    const std::string line = std::string("   0: ") + local +
                             " 00000000:0000 0A 00000000:00000000 00:00000000 00000000 0 0 9 1\n";
    const auto rows = parse_proc_net_tcp(line, false);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this lambda
    // must return a row; the next line covers the empty list instead.
    EXPECT_EQ(rows.size(), 1u);
    return rows.empty() ? TcpSocketRow{} : rows[0];
  };
  EXPECT_TRUE(takes_loopback_connections(row("0100007F:4966"), 18790));  // 127.0.0.1
  EXPECT_TRUE(takes_loopback_connections(row("00000000:4966"), 18790));  // 0.0.0.0
  // Read from the back, 0200007F is 127.0.0.2. It is a loopback address too, but a listener bound
  // to it does not receive connections made to 127.0.0.1.
  EXPECT_FALSE(takes_loopback_connections(row("0200007F:4966"), 18790)); // 127.0.0.2
  EXPECT_FALSE(takes_loopback_connections(row("0101A8C0:4966"), 18790)); // 192.168.1.1
}

struct CommandCase {
  const char* name;
  // The program file that is really running, kept apart from argv because argv[0] is free text
  // chosen by whoever started the process.
  std::string executable;
  std::vector<std::string> argv;
  bool runs_bridge;
};

class BridgeCommandLine : public ::testing::TestWithParam<CommandCase> {};

TEST_P(BridgeCommandLine, InterpreterRunsTheScript) {
  EXPECT_EQ(command_runs_bridge_script(GetParam().executable, GetParam().argv),
            GetParam().runs_bridge);
}

// The folder is just an example: the "relative_script" row is accepted with the bare file name.
const std::string kScript = "/home/u/.local/share/TovrinVyre/tovrin_bridge.py";

// The script must be the first argument that is neither an option nor an option's value. "-X"
// consumes the next argument, so in "value_of_an_option" the script path is a value and
// /tmp/sleeper.py is what runs. "-c", "-m" and "-" name another source of code, and so does a
// cluster such as "-uc"; a path after them is plain data. An unknown option gives false, since it
// is unclear whether it takes a value. Linux appends " (deleted)" to the executable's path once
// the file is replaced, which must not hide a running bridge.
INSTANTIATE_TEST_SUITE_P(
    Cases, BridgeCommandLine,
    ::testing::Values(
        CommandCase{"our_launch",
                    "/usr/bin/python3.11",
                    {"/a/.venv/bin/python3", kScript, "--agent-dir", "/a", "--port", "18790"},
                    true},
        CommandCase{"interpreter_replaced_on_disk",
                    "/usr/bin/python3.12 (deleted)",
                    {"python3", kScript},
                    true},
        CommandCase{"free_threaded_build", "/opt/py/bin/python3.13t", {"python3", kScript}, true},
        CommandCase{"flags_before_the_script",
                    "/usr/bin/python3",
                    {"python3", "-u", "-BE", "-X", "dev", "-Wignore", kScript},
                    true},
        CommandCase{"after_double_dash", "/usr/bin/python3", {"python3", "--", kScript}, true},
        CommandCase{"relative_script", "/usr/bin/python3", {"python3", "tovrin_bridge.py"}, true},
        CommandCase{"tail_of_the_script", "/usr/bin/tail", {"tail", "-f", kScript}, false},
        CommandCase{"program_named_like_the_script",
                    "/tmp/tovrin_bridge.py",
                    {"/tmp/tovrin_bridge.py", "60"},
                    false},
        CommandCase{"python_command_naming_the_script",
                    "/usr/bin/python3",
                    {"python3", "-c", "import time; time.sleep(60)", kScript},
                    false},
        CommandCase{"python_module_naming_the_script",
                    "/usr/bin/python3",
                    {"python3", "-m", "http.server", kScript},
                    false},
        CommandCase{
            "cluster_ending_in_c", "/usr/bin/python3", {"python3", "-uc", "pass", kScript}, false},
        CommandCase{
            "script_from_standard_input", "/usr/bin/python3", {"python3", "-", kScript}, false},
        CommandCase{"other_script_naming_it",
                    "/usr/bin/python3",
                    {"python3", "/tmp/sleeper.py", kScript},
                    false},
        CommandCase{"value_of_an_option",
                    "/usr/bin/python3",
                    {"python3", "-X", kScript, "/tmp/sleeper.py"},
                    false},
        CommandCase{
            "unknown_long_option", "/usr/bin/python3", {"python3", "--foo", kScript}, false},
        CommandCase{"no_script", "/usr/bin/python3", {"python3"}, false},
        CommandCase{"script_with_another_name",
                    "/usr/bin/python3",
                    {"python3", "/x/tovrin_bridge.py.bak"},
                    false},
        CommandCase{"shell_named_python", "/usr/bin/pythonic", {"pythonic", kScript}, false},
        CommandCase{"empty_command_line", "/usr/bin/python3", {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BridgeCommandLine, PythonProgramNames) {
  // A version may follow the name, with a trailing t or d for the free-threaded and debug builds.
  for (const char* yes : {"python", "python3", "python3.11", "python3.13t", "python3.12d"})
    EXPECT_TRUE(is_python_program(yes)) << yes;
  // The whole name has to fit: neither a longer name that begins with "python3" nor one that ends
  // in it is enough.
  for (const char* no : {"", "pytho", "python3-config", "pythonw.exe", "ipython3", "tail"})
    EXPECT_FALSE(is_python_program(no)) << no;
}

TEST(BridgeAgentDir, RelativeFoldersBecomeAbsolute) {
  const std::string cwd = fs::current_path().string();
  // An absolute folder comes back untouched, even with its trailing slash, while the relative ones
  // below are also tidied: "./agent/" loses both the dot and the slash.
  EXPECT_EQ(bridge_agent_dir("/home/u/agent/"), "/home/u/agent/");
  EXPECT_EQ(bridge_agent_dir("agent"), cwd + "/agent");
  EXPECT_EQ(bridge_agent_dir("./agent/"), cwd + "/agent");
  // The test creates no folder "a", so the ".." has to be resolved from the text of the path
  // alone.
  EXPECT_EQ(bridge_agent_dir("a/../agent"), cwd + "/agent");
  EXPECT_EQ(bridge_agent_dir("."), cwd);
  // On POSIX systems a backslash is an ordinary character, so a Windows path counts as one
  // relative name under the current folder.
  EXPECT_EQ(bridge_agent_dir("C:\\ostrel"), cwd + "/C:\\ostrel");
}

} // namespace
} // namespace assistant
