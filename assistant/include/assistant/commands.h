#pragma once
// The assistant's commands: status, streamed question and one-shot question. Each task reads its
// arguments in the command table's order, runs its worker on the runtime's blocking pool and
// answers once; stream events are all sent before that answer.
#include "assistant/local_http.h"
#include "assistant/result.h"
#include "framework/ipc.h"
#include "framework/json.h"
#include "framework/runtime.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace assistant {

struct BridgeHealth;

struct LlmStatus {
  std::string state; // "ready", "starting", "stopped", "not_found", "error"
  std::string message;
  std::string agent_dir;
  std::optional<std::uint16_t> port;
  std::optional<std::string> mode;
  std::optional<std::string> model;
};

LlmStatus make_llm_status(std::string state, std::string message, std::string agent_dir,
                          std::optional<std::uint16_t> port, const BridgeHealth* health);
// Keys always present, in order: state, message, agent_dir, port, mode, model.
framework::Json llm_status_json(const LlmStatus& status);
LlmStatus llm_status_blocking(const std::string& agent_dir, bool start);

// "Tovrin не найден в «DIR». Укажите папку Tovrin (ostrel) в Настройки → Tovrin."
std::string agent_not_found_text(std::string_view agent_dir);
// ANSWER, two line feeds, "_(ответ LM Studio — REASON)_".
std::string with_fallback_mark(std::string_view answer, std::string_view reason);

// {"kind":"delta","text":…} and {"kind":"fallback","reason":…}; send results are ignored.
void send_stream_event(const framework::Channel& channel, const framework::Json& event);
void send_delta_event(const framework::Channel& channel, std::string_view piece);

// Request bodies for the bridge, compact, keys in order.
std::string bridge_stream_request_body(std::string_view prompt, std::string_view context);
std::string bridge_ask_request_body(std::string_view prompt);
// The streamed question's request: its lines and then the body.
std::string bridge_stream_request(std::uint16_t port, std::string_view token,
                                  std::string_view body);

// Reads a streamed reply (status line, headers, then NDJSON lines or an error body); every
// piece goes to on_piece as it arrives. The answer may be empty; the caller judges that.
Result<std::string> read_bridge_stream_reply(LocalLineReader& reader,
                                             const std::function<void(std::string_view)>& on_piece);

Result<std::string> llm_stream_blocking(const std::string& prompt, const std::string& context,
                                        const std::string& agent_dir,
                                        const framework::Channel& channel);
Result<std::string> llm_ask_blocking(const std::string& prompt, const std::string& agent_dir);

// The command tasks ("tovrin_llm_status", "tovrin_llm_stream", "tovrin_llm").
framework::Task tovrin_llm_status(framework::Runtime& runtime, framework::Invocation inv);
framework::Task tovrin_llm_stream(framework::Runtime& runtime, framework::Invocation inv);
framework::Task tovrin_llm(framework::Runtime& runtime, framework::Invocation inv);

// Run once at start on its own thread: makes sure some local model is on its way when the
// default agent folder has no agent.
void warm_up_local_llm();

} // namespace assistant
