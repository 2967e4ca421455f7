/*
 * Finds a model server on this machine, picks a chat model on it and puts a prompt to that model.
 * The probe asks two configured ports for their model lists and returns the port together with a
 * model name. Asking uses that pair directly; only when the probe comes back empty does it launch
 * the LM Studio server, wait for it to answer and probe once more. The reply then passes through a
 * parser that yields trimmed text or an error message. Ports are fetched from the settings at each
 * use and nothing is cached between calls.
 */
#include "assistant/model_servers.h"

#include "assistant/agent_dir.h"
#include "assistant/commands.h"
#include "assistant/local_http.h"
#include "assistant/text.h"
#include "framework/json.h"
#include "framework/process.h"
#include "settings.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

namespace assistant {
namespace {

using namespace std::chrono_literals;

constexpr auto kLmStudioStartWait = 30s;
constexpr auto kLmStudioPollPause = 700ms;

std::optional<std::filesystem::path> home_folder() {
  // USERPROFILE wins when both variables are set; HOME is read only without it.
  for (const char* name : {"USERPROFILE", "HOME"})
    if (const char* v = std::getenv(name)) return std::filesystem::path(v);
  return std::nullopt;
}

} // namespace

// Parsing runs with exceptions off, so a malformed body shows up as a discarded value and ends in
// nullopt like an empty list. Ids are compared in lower case: for "Text-Embed-1" followed by
// "chat-7b" the first contains "embed" and is passed over, so "chat-7b" is returned in its
// original spelling.
std::optional<std::string> choose_chat_model(std::string_view models_body) {
  const auto json = nlohmann::json::parse(models_body, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  const auto data = json.find("data");
  if (data == json.end() || !data->is_array() || data->empty()) return std::nullopt;
  for (const auto& entry : *data) {
    if (!entry.is_object()) continue;
    const auto id = entry.find("id");
    if (id == entry.end() || !id->is_string()) continue;
    const std::string& text = id->get_ref<const std::string&>();
    if (text::to_lower(text).find("embed") == std::string::npos) return text;
  }
  return std::nullopt;
}

std::optional<LocalModelServer> probe_local_model_servers() {
  const auto ports = detail::current_ports();
  // The order is a preference: LM Studio's port is used whenever it offers a chat model. A server
  // that is down, answers with another status or lists just embedding models does not end the
  // search.
  for (const std::uint16_t port : {ports.lm_studio, ports.ollama}) {
    auto r = local_http_request(port, "GET", "/v1/models", std::nullopt,
                                kModelProbeReadTimeoutSeconds, std::nullopt);
    if (!r || r.value().status != 200) continue;
    if (auto model = choose_chat_model(r.value().body)) return LocalModelServer{port, *model};
  }
  return std::nullopt;
}

bool start_lm_studio_server() {
  const auto home = home_folder();
  if (!home) return false;
  const std::filesystem::path tool = *home / ".lmstudio" / "bin" / "lms";
  std::error_code ec;
  // symlink_status looks at the entry itself, so a link counts as present even if its target is
  // gone; the launch below then decides. The error_code form keeps a failed lookup from throwing.
  if (!std::filesystem::exists(std::filesystem::symlink_status(tool, ec))) return false;
  // The server it starts lives on by itself; the tool is reaped in the background.
  if (!framework::spawn_detached({tool.string(), "server", "start"})) return false;
  const std::uint16_t port = detail::current_ports().lm_studio;
  const auto deadline = std::chrono::steady_clock::now() + kLmStudioStartWait;
  for (;;) {
    // The deadline is tested before a request, so the total wait can run past it by one request
    // and one pause. The steady clock keeps changes of the system time out of the count.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // An answer with any status ends the wait: it proves that the port speaks HTTP, not that a
    // model is available. That is why ask_fallback_model probes again afterwards.
    if (local_http_request(port, "GET", "/v1/models", std::nullopt, kLmStudioWaitReadTimeoutSeconds,
                           std::nullopt))
      return true;
    std::this_thread::sleep_for(kLmStudioPollPause);
  }
}

std::string fallback_system_text(std::string_view context) {
  std::string text(kFallbackSystemText);
  // The context follows the fixed text after one blank line; an empty context adds nothing, not
  // even the line breaks.
  if (!context.empty()) text.append("\n\n").append(context);
  return text;
}

std::string fallback_request_body(std::string_view model, std::string_view prompt,
                                  std::string_view context) {
  framework::Json body = framework::Json::object();
  body["model"] = std::string(model);
  framework::Json messages = framework::Json::array();
  messages.push_back({{"role", "system"}, {"content", fallback_system_text(context)}});
  messages.push_back({{"role", "user"}, {"content", std::string(prompt)}});
  body["messages"] = std::move(messages);
  // The answer has to come as one JSON document, because parse_chat_reply parses the whole body at
  // once and does not read a stream of chunks.
  body["stream"] = false;
  return framework::to_text(body);
}

Result<std::string> ask_fallback_model(std::string_view prompt, std::string_view context) {
  auto server = probe_local_model_servers();
  if (!server) {
    if (!start_lm_studio_server()) return error("нет локального сервера моделей");
    // A successful start yields no model name, so the probe must run again to supply the port and
    // model used below.
    server = probe_local_model_servers();
    if (!server) return error("нет локального сервера моделей");
  }
  const std::string body = fallback_request_body(server->model, prompt, context);
  auto r = local_http_request(server->port, "POST", "/v1/chat/completions", body,
                              kFallbackReadTimeoutSeconds, std::nullopt);
  if (!r) return error(r.error());
  if (r.value().status != 200) return error("HTTP " + std::to_string(r.value().status));
  return parse_chat_reply(r.value().body);
}

// Text in the first choice wins over an "error" field in the same body. Content that is blank
// after trimming is still a success and returns an empty string, whereas null or absent content
// falls through to the error lookup.
Result<std::string> parse_chat_reply(std::string_view body) {
  nlohmann::json json;
  try {
    json = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    // The reader quotes the bytes it stopped at, which may end inside a character.
    return error("ответ модели не JSON: " + text::utf8_lossy(e.what()));
  }
  if (!json.is_object()) return error("пустой ответ");
  const auto choices = json.find("choices");
  if (choices != json.end() && choices->is_array() && !choices->empty()) {
    const auto& first = choices->front();
    if (first.is_object()) {
      const auto message = first.find("message");
      if (message != first.end() && message->is_object()) {
        const auto content = message->find("content");
        if (content != message->end() && content->is_string())
          return std::string(text::trim_white_space(content->get_ref<const std::string&>()));
      }
    }
  }
  const auto err = json.find("error");
  // Two shapes are accepted: {"error":{"message":"x"}} and {"error":"x"} both give the error "x".
  // Any other shape ends in the general empty-reply error.
  if (err != json.end()) {
    if (err->is_object()) {
      const auto message = err->find("message");
      if (message != err->end() && message->is_string()) return error(message->get<std::string>());
    } else if (err->is_string()) {
      return error(err->get<std::string>());
    }
  }
  return error("пустой ответ");
}

// Blocks the calling thread for as long as the start wait lasts. The outcome may be dropped
// because ask_fallback_model probes for itself.
void warm_up_local_llm() {
  // With an agent in the default folder the bridge serves the assistant.
  if (agent_present(kDefaultAgentDir)) return;
  if (probe_local_model_servers()) return;
  (void)start_lm_studio_server();
}

} // namespace assistant
