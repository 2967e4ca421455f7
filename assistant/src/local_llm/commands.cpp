/*
 * Answers three requests from the page: the bridge's status, a question answered in pieces, and a
 * question answered in one go. Each coroutine reads its arguments, runs a blocking function
 * through runtime.blocking and then settles the invocation. Both question paths get a ready port,
 * open a connection, check that the peer is our bridge, and only then send the token and the
 * prompt. If any step fails, the fallback model is asked and its answer is marked with the
 * bridge's error. That same error is reported when the fallback fails as well.
 */
#include "assistant/commands.h"

#include "assistant/agent_dir.h"
#include "assistant/bridge.h"
#include "assistant/bridge_files.h"
#include "assistant/bridge_peer.h"
#include "assistant/model_servers.h"
#include "assistant/text.h"
#include "settings.h"

#include <nlohmann/json.hpp>

namespace assistant {
namespace {

using framework::Json;
namespace args = framework::args;

constexpr std::string_view kBridgeModelName = "tovrin";
// Limits one wait for data; local_http_exchange multiplies it by kLocalExchangeDeadlineFactor to
// limit the whole exchange.
constexpr unsigned kAskReadTimeoutSeconds = 360;
// Size of one read from the socket, not a limit on the length of a line.
constexpr std::size_t kStreamReadBuffer = 8192;
constexpr std::string_view kEmptyAnswer = "пустой ответ";

Json optional_json(const std::optional<std::string>& s) {
  return s ? Json(*s) : Json(nullptr);
}

Json user_messages(std::string_view prompt) {
  Json messages = Json::array();
  messages.push_back({{"role", "user"}, {"content", std::string(prompt)}});
  return messages;
}

// Readiness as both questions need it: the port, or the reason the bridge path failed.
Result<std::uint16_t> ready_bridge_port(const std::string& agent_dir) {
  const BridgeReadiness ready = ensure_bridge_ready(agent_dir);
  switch (ready.kind) {
  case BridgeReadiness::Kind::ready:
    return ready.port;
  case BridgeReadiness::Kind::no_agent:
    return error(agent_not_found_text(agent_dir));
  case BridgeReadiness::Kind::failed:
    break;
  }
  // Reached through the break of the failed case.
  return error("Tovrin: " + ready.text);
}

// The streamed question on its own connection; the connection is closed on return.
Result<std::string> ask_bridge_streamed(const std::string& prompt, const std::string& context,
                                        const std::string& agent_dir,
                                        const framework::Channel& channel) {
  auto port = ready_bridge_port(agent_dir);
  if (!port) return error(port.error());
  const std::string body = bridge_stream_request_body(prompt, context);
  const std::string token = load_or_create_bridge_token();
  auto connection = LocalConnection::open(port.value());
  if (!connection) return error(connection.error());
  // The token and the question go to our own bridge only.
  if (auto ours = check_bridge_connection(connection.value(), port.value()); !ours)
    return error(ours.error());
  // No deadline is set on this connection, so the time-out limits each silence between pieces and
  // a long answer may take longer in total.
  connection.value().set_timeouts(detail::current_waits().stream_read_timeout_seconds,
                                  kLocalWriteTimeoutSeconds);
  if (auto written = connection.value().write_all(bridge_stream_request(port.value(), token, body));
      !written)
    return error(written.error());
  // The reader keeps a reference to the connection, so the connection must outlive it.
  LocalLineReader reader(connection.value(), kStreamReadBuffer);
  auto answer = read_bridge_stream_reply(
      reader, [&channel](std::string_view piece) { send_delta_event(channel, piece); });
  // Pieces already passed to the channel are not taken back when the reply ends in an error.
  if (!answer) return answer;
  if (answer.value().empty()) return error(std::string(kEmptyAnswer));
  return answer;
}

Result<std::string> ask_bridge_once(const std::string& prompt, const std::string& agent_dir) {
  auto port = ready_bridge_port(agent_dir);
  if (!port) return error(port.error());
  const std::string body = bridge_ask_request_body(prompt);
  const std::string token = load_or_create_bridge_token();
  auto connection = LocalConnection::open(port.value());
  if (!connection) return error(connection.error());
  // The token and the question go to our own bridge only.
  if (auto ours = check_bridge_connection(connection.value(), port.value()); !ours)
    return error(ours.error());
  auto reply = local_http_exchange(connection.value(), port.value(), "POST", "/v1/chat/completions",
                                   body, kAskReadTimeoutSeconds, token);
  if (!reply) return error(reply.error());
  // The body is parsed before the status is looked at, so an error found in the reply is reported
  // rather than the bare status number.
  auto answer = parse_chat_reply(reply.value().body);
  if (!answer) return answer;
  if (reply.value().status != 200) return error("HTTP " + std::to_string(reply.value().status));
  if (answer.value().empty()) return error(std::string(kEmptyAnswer));
  return answer;
}

// True means that the invocation has already been rejected. The caller must then return at once,
// or the invocation would be settled twice.
template <class T> bool rejected(const framework::Invocation& inv, const framework::Result<T>& r) {
  if (r.ok()) return false;
  inv.reject(r.error());
  return true;
}

// The result points into s, so s must outlive it.
std::optional<std::string_view> view(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::string_view(*s);
}

void settle(const framework::Invocation& inv, const Result<std::string>& result) {
  if (result)
    inv.resolve(result.value());
  else
    inv.reject(result.error());
}

} // namespace

// A null health means that no bridge has answered yet, and mode and model then stay empty.
LlmStatus make_llm_status(std::string state, std::string message, std::string agent_dir,
                          std::optional<std::uint16_t> port, const BridgeHealth* health) {
  LlmStatus s{std::move(state), std::move(message), std::move(agent_dir), port, {}, {}};
  if (health) {
    s.mode = health->mode;
    s.model = health->model;
  }
  return s;
}

// All six keys are present in every reply; an unknown port, mode or model is null rather than left
// out.
Json llm_status_json(const LlmStatus& s) {
  Json j = Json::object();
  j["state"] = s.state;
  j["message"] = s.message;
  j["agent_dir"] = s.agent_dir;
  j["port"] = s.port ? Json(*s.port) : Json(nullptr);
  j["mode"] = optional_json(s.mode);
  j["model"] = optional_json(s.model);
  return j;
}

std::string agent_not_found_text(std::string_view agent_dir) {
  return "Tovrin не найден в «" + std::string(agent_dir) +
         "». Укажите папку Tovrin (ostrel) в Настройки → Tovrin.";
}

// The blank line puts the mark in a Markdown paragraph of its own. With the reason "HTTP 500" the
// answer ends in "_(ответ LM Studio — HTTP 500)_".
std::string with_fallback_mark(std::string_view answer, std::string_view reason) {
  return std::string(answer) + "\n\n_(ответ LM Studio — " + std::string(reason) + ")_";
}

// The order of the checks decides the result. A running bridge is reported even if the agent
// folder is gone, and a child that is still starting is found before the launch, so repeated
// status calls do not start another. The start flag matters only when neither exists.
LlmStatus llm_status_blocking(const std::string& agent_dir, bool start) {
  if (auto running = find_running_bridge(agent_dir)) {
    const BridgeHealth& h = running->health;
    if (h.status == "ready")
      return make_llm_status("ready", "Tovrin готов", agent_dir, running->port, &h);
    if (h.status == "error")
      return make_llm_status("error", "Tovrin: ошибка загрузки модели — " + h.error.value_or(""),
                             agent_dir, running->port, &h);
    // Any health status other than "ready" and "error" counts as still loading.
    return make_llm_status("starting", "Tovrin запускается… (загрузка модели)", agent_dir,
                           running->port, &h);
  }
  if (!agent_present(agent_dir))
    return make_llm_status("not_found", agent_not_found_text(agent_dir), agent_dir, std::nullopt,
                           nullptr);
  if (auto port = starting_child_port(agent_dir))
    return make_llm_status("starting", "Tovrin запускается…", agent_dir, *port, nullptr);
  if (!start)
    return make_llm_status("stopped", "Tovrin найден, запустится при первом вопросе", agent_dir,
                           std::nullopt, nullptr);
  auto launched = launch_bridge(agent_dir);
  if (!launched)
    return make_llm_status("error", launched.error(), agent_dir, std::nullopt, nullptr);
  // The launch gives back a port without a health report, so the state is "starting"; a later call
  // finds out whether the bridge became ready.
  return make_llm_status("starting", "Tovrin запускается…", agent_dir, launched.value(), nullptr);
}

void send_stream_event(const framework::Channel& channel, const Json& event) {
  channel.send(event);
}

void send_delta_event(const framework::Channel& channel, std::string_view piece) {
  Json event = Json::object();
  event["kind"] = "delta";
  event["text"] = std::string(piece);
  send_stream_event(channel, event);
}

// The context travels in a field of its own beside the messages, unlike in
// bridge_ask_request_body, which has no place for it. The stream flag asks for the line-by-line
// reply that read_bridge_stream_reply takes apart.
std::string bridge_stream_request_body(std::string_view prompt, std::string_view context) {
  Json body = Json::object();
  body["model"] = std::string(kBridgeModelName);
  body["messages"] = user_messages(prompt);
  body["context"] = std::string(context);
  body["stream"] = true;
  return framework::to_text(body);
}

std::string bridge_ask_request_body(std::string_view prompt) {
  Json body = Json::object();
  body["model"] = std::string(kBridgeModelName);
  body["messages"] = user_messages(prompt);
  body["stream"] = false;
  return framework::to_text(body);
}

std::string bridge_stream_request(std::uint16_t port, std::string_view token,
                                  std::string_view body) {
  std::string r;
  r.reserve(256 + body.size());
  r.append("POST /v1/chat/completions HTTP/1.1\r\n");
  r.append("Host: 127.0.0.1:").append(std::to_string(port)).append("\r\n");
  r.append("Content-Type: application/json; charset=utf-8\r\n");
  r.append(kBridgeTokenHeader).append(": ").append(token).append("\r\n");
  // The length counts bytes, not characters: each Cyrillic letter takes two in UTF-8, so size() of
  // the encoded body is the right number.
  r.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
  r.append("Connection: close\r\n\r\n");
  r.append(body);
  return r;
}

// Reads the status line, skips the headers, then takes one JSON object per line until a "final" or
// "error" object or the end of the connection. Text from "d" objects goes to on_piece at once and
// is also collected, in case no usable "final" arrives.
Result<std::string>
read_bridge_stream_reply(LocalLineReader& reader,
                         const std::function<void(std::string_view)>& on_piece) {
  constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";
  auto status_line = reader.read_line();
  if (!status_line) return error(status_line.error());
  if (!text::is_valid_utf8(status_line.value())) return error(std::string(kNotUtf8));
  // A status line that cannot be parsed becomes 0 and so takes the error path below.
  const std::uint16_t status = parse_http_status(status_line.value()).value_or(0);
  // Headers are skipped unread: the stream ends when the bridge closes the connection.
  for (;;) {
    auto line = reader.read_line();
    if (!line) return error(line.error());
    // read_line keeps the line feed, so an empty string can only mean the end of input. The blank
    // line that closes the headers arrives as "\r\n" and is caught by the trimmed test below.
    if (line.value().empty()) break;
    if (!text::is_valid_utf8(line.value())) return error(std::string(kNotUtf8));
    if (text::trim_white_space(line.value()).empty()) break;
  }
  if (status != 200) {
    std::string rest = reader.read_rest();
    if (!text::is_valid_utf8(rest)) rest.clear();
    auto reply = parse_chat_reply(rest);
    if (!reply) return error(reply.error());
    // A body that parses as a proper answer is still an error when the status is not 200.
    return error("HTTP " + std::to_string(status));
  }
  std::string accumulated;
  for (;;) {
    auto raw = reader.read_line();
    if (!raw) return error(raw.error());
    // The connection ended without a "final" object. Whatever was collected counts as the answer,
    // and only blank text is an error.
    if (raw.value().empty()) {
      const std::string_view answer = text::trim_white_space(accumulated);
      if (answer.empty()) return error("Tovrin прервал ответ");
      return std::string(answer);
    }
    // Bad bytes are replaced here instead of ending the stream, as they would in the status line
    // or the headers.
    const std::string text = text::utf8_lossy(raw.value());
    // Blank lines, chunk sizes and plain text fail to parse and are skipped.
    const auto line = nlohmann::json::parse(text::trim_white_space(text), nullptr, false);
    // The object test is needed as well: a chunk size such as "10" is valid JSON, a plain number.
    if (line.is_discarded() || !line.is_object()) continue;
    if (const auto d = line.find("d"); d != line.end() && d->is_string()) {
      const std::string& piece = d->get_ref<const std::string&>();
      accumulated += piece;
      // The piece goes out untrimmed, because its outer spaces separate it from its neighbours.
      on_piece(piece);
      continue;
    }
    if (const auto f = line.find("final"); f != line.end() && f->is_string()) {
      const std::string_view final_text = text::trim_white_space(f->get_ref<const std::string&>());
      // A non-blank final text replaces the collected pieces, so the returned answer may differ
      // from what was streamed.
      if (!final_text.empty()) return std::string(final_text);
      return std::string(text::trim_white_space(accumulated));
    }
    if (const auto e = line.find("error"); e != line.end() && e->is_string())
      return error(e->get<std::string>());
  }
}

// The fallback event goes out before the fallback model is asked, and it may follow deltas from
// the failed attempt. The fallback answer is sent as no delta; it comes back only as the result.
Result<std::string> llm_stream_blocking(const std::string& prompt, const std::string& context,
                                        const std::string& agent_dir,
                                        const framework::Channel& channel) {
  auto answer = ask_bridge_streamed(prompt, context, agent_dir, channel);
  if (answer) return answer;
  const std::string& reason = answer.error();
  Json event = Json::object();
  event["kind"] = "fallback";
  event["reason"] = reason;
  send_stream_event(channel, event);
  auto fallback = ask_fallback_model(prompt, context);
  if (!fallback) return error(reason);
  return with_fallback_mark(fallback.value(), reason);
}

Result<std::string> llm_ask_blocking(const std::string& prompt, const std::string& agent_dir) {
  auto answer = ask_bridge_once(prompt, agent_dir);
  if (answer) return answer;
  // The page folded any context into the prompt; the fallback gets the system text alone.
  auto fallback = ask_fallback_model(prompt, "");
  // The bridge's error is returned here, not the fallback's.
  if (!fallback) return error(answer.error());
  return with_fallback_mark(fallback.value(), answer.error());
}

// The invocation is taken by value so that it lives in the coroutine's frame across the co_await;
// the runtime is a reference and must outlive the task.
framework::Task tovrin_llm_status(framework::Runtime& runtime, framework::Invocation inv) {
  auto agent_dir = args::opt_string(inv, "agentDir");
  if (rejected(inv, agent_dir)) co_return;
  auto start = args::opt_boolean(inv, "start");
  if (rejected(inv, start)) co_return;
  auto job = [dir = normalize_agent_dir(view(agent_dir.value())),
              launch = start.value().value_or(false)] { return llm_status_blocking(dir, launch); };
  LlmStatus status = co_await runtime.blocking(job);
  inv.resolve(llm_status_json(status));
}

framework::Task tovrin_llm_stream(framework::Runtime& runtime, framework::Invocation inv) {
  auto prompt = args::string(inv, "prompt");
  if (rejected(inv, prompt)) co_return;
  auto context = args::opt_string(inv, "context");
  if (rejected(inv, context)) co_return;
  auto agent_dir = args::opt_string(inv, "agentDir");
  if (rejected(inv, agent_dir)) co_return;
  auto channel = args::channel(inv, "onEvent");
  if (rejected(inv, channel)) co_return;
  // Every event is sent inside the worker, so all of them are queued before the answer.
  auto job = [p = std::move(prompt.value()), c = context.value().value_or(""),
              d = normalize_agent_dir(view(agent_dir.value())),
              ch = std::move(channel.value())] { return llm_stream_blocking(p, c, d, ch); };
  Result<std::string> result = co_await runtime.blocking(job);
  settle(inv, result);
}

// Takes no context and no channel, so the page sees nothing until the whole answer is there.
framework::Task tovrin_llm(framework::Runtime& runtime, framework::Invocation inv) {
  auto prompt = args::string(inv, "prompt");
  if (rejected(inv, prompt)) co_return;
  auto agent_dir = args::opt_string(inv, "agentDir");
  if (rejected(inv, agent_dir)) co_return;
  auto job = [p = std::move(prompt.value()), d = normalize_agent_dir(view(agent_dir.value()))] {
    return llm_ask_blocking(p, d);
  };
  Result<std::string> result = co_await runtime.blocking(job);
  settle(inv, result);
}

} // namespace assistant
