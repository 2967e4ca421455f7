#pragma once
// Local model servers the user may run (LM Studio on 1234, Ollama on 11434), reached through
// their OpenAI-style routes on 127.0.0.1: the fallback when the bridge cannot answer.
#include "assistant/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace assistant {

struct LocalModelServer {
  std::uint16_t port = 0;
  std::string model; // exactly as the server listed it
};

inline constexpr unsigned kModelProbeReadTimeoutSeconds = 5;
inline constexpr unsigned kLmStudioWaitReadTimeoutSeconds = 3;
inline constexpr unsigned kFallbackReadTimeoutSeconds = 240;
inline constexpr std::string_view kFallbackSystemText =
    "Ты — Tovrin, помощник в чате Tovrin Vyre. Отвечай кратко и по делу, на языке вопроса.";

// The first model id of a /v1/models body that is not an embedding model (its lower-case form
// does not contain "embed").
std::optional<std::string> choose_chat_model(std::string_view models_body);

// LM Studio's port, then Ollama's: the first that lists a usable model.
std::optional<LocalModelServer> probe_local_model_servers();

// Starts "~/.lmstudio/bin/lms server start" and waits up to 30 s for port 1234 to answer.
bool start_lm_studio_server();

// The system sentence, plus two line feeds and the context when there is one.
std::string fallback_system_text(std::string_view context);
// {"model","messages":[system,user],"stream":false}, compact.
std::string fallback_request_body(std::string_view model, std::string_view prompt,
                                  std::string_view context);

// Asks a local model server, starting LM Studio when none answers.
Result<std::string> ask_fallback_model(std::string_view prompt, std::string_view context);

// The trimmed content of the first choice; failures: "ответ модели не JSON: …", the reply's
// error text, "пустой ответ".
Result<std::string> parse_chat_reply(std::string_view body);

} // namespace assistant
