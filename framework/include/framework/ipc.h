#pragma once
// One call from a page: its name, arguments, caller, and a one-shot answer.
#include "framework/json.h"
#include "framework/result.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace framework {

// The ordered queue of one web view's page: channel messages, queued answers and events
// all pass through it, so their order is the order in which they were pushed.
class DeliverySink {
public:
  virtual ~DeliverySink() = default;
  // Thread-safe. `item` is the JSON text of one delivery item.
  virtual void push(std::string item) = 0;
};

// A per-call channel: messages reach the page's handler in the order they are sent.
class Channel {
public:
  Channel() = default;
  Channel(std::shared_ptr<DeliverySink> sink, std::uint32_t id) : sink_(std::move(sink)), id_(id) {}
  std::uint32_t id() const { return id_; }
  bool valid() const { return sink_ != nullptr; }
  void send(const Json& message) const; // thread-safe

private:
  std::shared_ptr<DeliverySink> sink_;
  std::uint32_t id_ = 0;
};

// "__CHANNEL__:<id>" as the page writes a channel inside arguments.
std::optional<std::uint32_t> parse_channel_ref(const Json& value);

struct CallState; // shared by the copies of one invocation
class Invocation;
namespace args {
Result<std::string> take_string(const Invocation& inv, std::string_view key);
}

class Invocation {
public:
  Invocation() = default;
  explicit Invocation(std::shared_ptr<CallState> state) : s_(std::move(state)) {}

  const std::string& command() const;
  const Json& args() const;
  const std::string& window_label() const;
  const std::string& webview_label() const;
  // False when the calling web view is not the only web view of its window.
  bool webview_is_window() const;

  // The first answer counts; later ones are ignored. Thread-safe.
  void resolve(Json value) const;
  void reject(std::string text) const;
  template <class T> void answer(const Result<T>& r) const {
    if (r.ok()) resolve(Json(r.value()));
    else reject(r.error());
  }
  bool answered() const;

  // The calling page's delivery queue (events and channels reach the page through it).
  std::shared_ptr<DeliverySink> delivery() const;

  // The channel given for argument `key`, if the page sent one there.
  std::optional<Channel> channel(std::string_view key) const;

  explicit operator bool() const { return s_ != nullptr; }

private:
  friend Result<std::string> args::take_string(const Invocation& inv, std::string_view key);
  std::shared_ptr<CallState> s_;
};

// How the platform part answers a call: once, with the reply ({ok}, {err} or {later}).
using ReplyFn = std::function<void(Json reply)>;

struct CallState {
  std::string command;
  Json args;
  std::string window_label;
  std::string webview_label;
  bool webview_is_window = true;
  std::uint64_t call_id = 0;
  bool queued = false; // answer travels through the sink, behind channel messages
  std::shared_ptr<DeliverySink> sink;
  ReplyFn reply;
  std::atomic<bool> answered{false};

  void finish(bool ok, Json payload);
  ~CallState(); // an invocation dropped without an answer is still answered
};

// Argument decoding shared by every command: required keys, optional keys, types.
namespace args {
Result<std::string> string(const Invocation& inv, std::string_view key);
// As `string`, but moves the text out of the arguments (it reads as null afterwards): for a
// command that hands a large text on.
Result<std::string> take_string(const Invocation& inv, std::string_view key);
Result<bool> boolean(const Invocation& inv, std::string_view key);
Result<std::uint32_t> u32(const Invocation& inv, std::string_view key);
Result<std::optional<std::string>> opt_string(const Invocation& inv, std::string_view key);
Result<std::optional<bool>> opt_boolean(const Invocation& inv, std::string_view key);
Result<Channel> channel(const Invocation& inv, std::string_view key);
Result<Json> any(const Invocation& inv, std::string_view key);
} // namespace args

} // namespace framework
