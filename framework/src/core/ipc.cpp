/*
 * Turns what a command handler answers into JSON for the caller, and reads a call's arguments with
 * type checks. Invocation forwards to a CallState; resolve and reject both end in
 * CallState::finish, which lets one answer through and sends it to a sink for queued calls or to a
 * reply callback otherwise. A Channel taken from a call pushes its messages into that call's sink.
 * The helpers in args return a Result whose error names the key and the command.
 */
#include "framework/ipc.h"

#include <charconv>

namespace framework {

namespace {
constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

// The first element tells the receiver what it got: 0 for a channel message, 1 for a success and 2
// for a failure. Sending 5 on channel 7 gives [0,7,5].
Json item(int kind, std::uint64_t id, Json payload) {
  Json a = Json::array();
  a.push_back(kind);
  a.push_back(id);
  a.push_back(std::move(payload));
  return a;
}
} // namespace

void Channel::send(const Json& message) const {
  if (sink_) sink_->push(to_text(item(0, id_, message)));
}

// "__CHANNEL__:12" gives 12. A bare prefix, a sign, trailing characters as in "12x" and numbers
// above 4294967295 give nullopt, as the digits must fill the rest of the string and fit 32 bits.
std::optional<std::uint32_t> parse_channel_ref(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const auto& s = value.get_ref<const std::string&>();
  if (s.size() <= kChannelPrefix.size() || s.compare(0, kChannelPrefix.size(), kChannelPrefix) != 0)
    return std::nullopt;
  std::uint32_t id = 0;
  const char* first = s.data() + kChannelPrefix.size();
  const char* last = s.data() + s.size();
  auto [p, ec] = std::from_chars(first, last, id);
  if (ec != std::errc() || p != last) return std::nullopt;
  return id;
}

void CallState::finish(bool ok, Json payload) {
  // Setting and testing the flag is one atomic step, so when two threads answer at once the second
  // returns here and its payload is dropped.
  if (answered.exchange(true)) return;
  if (queued) {
    if (sink) sink->push(to_text(item(ok ? 1 : 2, call_id, std::move(payload))));
    return;
  }
  Json reply_obj = Json::object();
  reply_obj[ok ? "ok" : "err"] = std::move(payload);
  if (reply) reply(std::move(reply_obj));
}

CallState::~CallState() {
  // A handler that drops the call unanswered still produces an error, so the caller is not left
  // waiting.
  if (!answered.load()) finish(false, "Command " + command + " ended without an answer");
}

static const std::string kEmpty;
static const Json kNull;

const std::string& Invocation::command() const { return s_ ? s_->command : kEmpty; }
const Json& Invocation::args() const { return s_ ? s_->args : kNull; }
const std::string& Invocation::window_label() const { return s_ ? s_->window_label : kEmpty; }
const std::string& Invocation::webview_label() const { return s_ ? s_->webview_label : kEmpty; }
bool Invocation::webview_is_window() const { return s_ && s_->webview_is_window; }
void Invocation::resolve(Json value) const {
  if (s_) s_->finish(true, std::move(value));
}
void Invocation::reject(std::string text) const {
  if (s_) s_->finish(false, Json(std::move(text)));
}
bool Invocation::answered() const { return s_ && s_->answered.load(); }

std::shared_ptr<DeliverySink> Invocation::delivery() const { return s_ ? s_->sink : nullptr; }

std::optional<Channel> Invocation::channel(std::string_view key) const {
  if (!s_ || !s_->args.is_object()) return std::nullopt;
  auto it = s_->args.find(key);
  if (it == s_->args.end()) return std::nullopt;
  auto id = parse_channel_ref(*it);
  if (!id) return std::nullopt;
  return Channel(s_->sink, *id);
}

namespace args {
namespace {
Error arg_error(const Invocation& inv, std::string_view key, std::string_view what) {
  return error("invalid args `" + std::string(key) + "` for command `" + inv.command() + "`: " +
               std::string(what));
}

// An explicit null counts as absent. The pointer leads into the call's own arguments, so it must
// not be used after they change.
const Json* lookup(const Invocation& inv, std::string_view key) {
  const Json& a = inv.args();
  if (!a.is_object()) return nullptr;
  auto it = a.find(key);
  if (it == a.end() || it->is_null()) return nullptr;
  return &*it;
}
} // namespace

Result<std::string> string(const Invocation& inv, std::string_view key) {
  const Json* v = lookup(inv, key);
  if (!v) return arg_error(inv, key, "missing required key " + std::string(key));
  if (!v->is_string()) return arg_error(inv, key, "expected a string, got " + std::string(v->type_name()));
  return v->get<std::string>();
}

Result<std::string> take_string(const Invocation& inv, std::string_view key) {
  const Json* v = lookup(inv, key);
  if (!v) return arg_error(inv, key, "missing required key " + std::string(key));
  if (!v->is_string()) return arg_error(inv, key, "expected a string, got " + std::string(v->type_name()));
  // The search is repeated on the mutable arguments because lookup gives a const pointer. s_ is
  // set here, as a call without state has null arguments and fails above. The slot becomes null,
  // so a second read reports a missing key.
  auto it = inv.s_->args.find(key);
  std::string out = std::move(it->get_ref<std::string&>());
  *it = nullptr;
  return out;
}

Result<bool> boolean(const Invocation& inv, std::string_view key) {
  const Json* v = lookup(inv, key);
  if (!v) return arg_error(inv, key, "missing required key " + std::string(key));
  if (!v->is_boolean()) return arg_error(inv, key, "expected a boolean, got " + std::string(v->type_name()));
  return v->get<bool>();
}

Result<std::uint32_t> u32(const Invocation& inv, std::string_view key) {
  const Json* v = lookup(inv, key);
  if (!v) return arg_error(inv, key, "missing required key " + std::string(key));
  // Unsigned values also satisfy is_number_integer, so they are taken first; the signed branch is
  // left with values such as -1.
  if (v->is_number_unsigned()) {
    auto n = v->get<std::uint64_t>();
    if (n <= 0xffffffffu) return static_cast<std::uint32_t>(n);
    return arg_error(inv, key, "number out of range for u32");
  }
  if (v->is_number_integer()) {
    auto n = v->get<std::int64_t>();
    if (n >= 0 && n <= 0xffffffffLL) return static_cast<std::uint32_t>(n);
    return arg_error(inv, key, "number out of range for u32");
  }
  if (v->is_number_float()) {
    // The range is tested before the cast, since converting a double outside the target's range is
    // undefined; NaN fails that test too. 5.5 is cut to 5, differs from the original and is
    // refused.
    double d = v->get<double>();
    // 5.0 arrives as a float from JavaScript-free senders; a whole value in range is fine.
    if (d >= 0 && d <= 4294967295.0 && static_cast<double>(static_cast<std::uint64_t>(d)) == d)
      return static_cast<std::uint32_t>(d);
    return arg_error(inv, key, "expected an unsigned 32-bit integer");
  }
  return arg_error(inv, key, "expected an unsigned 32-bit integer, got " + std::string(v->type_name()));
}

// Absent and null give an empty optional, but a value of the wrong type is still an error.
Result<std::optional<std::string>> opt_string(const Invocation& inv, std::string_view key) {
  const Json* v = lookup(inv, key);
  if (!v) return std::optional<std::string>{};
  if (!v->is_string()) return arg_error(inv, key, "expected a string, got " + std::string(v->type_name()));
  return std::optional<std::string>(v->get<std::string>());
}

Result<std::optional<bool>> opt_boolean(const Invocation& inv, std::string_view key) {
  const Json* v = lookup(inv, key);
  if (!v) return std::optional<bool>{};
  if (!v->is_boolean()) return arg_error(inv, key, "expected a boolean, got " + std::string(v->type_name()));
  return std::optional<bool>(v->get<bool>());
}

Result<Channel> channel(const Invocation& inv, std::string_view key) {
  const Json* v = lookup(inv, key);
  if (!v) return arg_error(inv, key, "missing required key " + std::string(key));
  // lookup has already ruled out a missing key, so a failure here means the value is malformed.
  auto ch = inv.channel(key);
  if (!ch) return arg_error(inv, key, "expected a channel");
  return *ch;
}

Result<Json> any(const Invocation& inv, std::string_view key) {
  const Json* v = lookup(inv, key);
  if (!v) return arg_error(inv, key, "missing required key " + std::string(key));
  return *v;
}
} // namespace args

} // namespace framework
