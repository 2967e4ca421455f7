/*
 * Turns a page's IPC message into a call of a built-in or of the program's handler, and keeps the
 * table of event listeners. Text is parsed in handle and joins ready-made values in handle_value,
 * which checks shape, key, origin and id before it builds the shared call state. Names with the
 * plugin prefix then pass the permission check and go to a built-in, other names to the program.
 * Separately, EventHub guards its table with one mutex and sends events out through the listeners'
 * sinks.
 */
#include "router.h"

namespace framework::core {

namespace {
constexpr std::string_view kPluginPrefix = "plugin:";

void reply_error(const Caller& c, const std::string& text) {
  Json r = Json::object();
  r["err"] = text;
  if (c.reply) c.reply(std::move(r));
}

// Tries only the top-level values of an argument object; arguments of another type, such as an
// array, count as holding no channel.
bool holds_channel(const Json& args) {
  if (!args.is_object()) return false;
  for (const auto& [k, v] : args.items())
    if (parse_channel_ref(v)) return true;
  return false;
}
} // namespace

void Router::handle(Caller caller, std::string_view message) const {
  Json msg = Json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (msg.is_discarded()) return reply_error(caller, "malformed IPC message");
  handle_value(std::move(caller), std::move(msg));
}

void Router::handle_value(Caller caller, Json msg) const {
  if (!msg.is_object()) return reply_error(caller, "malformed IPC message");
  auto k = msg.find("k");
  auto c = msg.find("c");
  auto i = msg.find("i");
  if (k == msg.end() || !k->is_string() || k->get_ref<const std::string&>() != key_)
    return reply_error(caller, "IPC message refused");
  if (!caller.from_assets) return reply_error(caller, "IPC message refused");
  // A value built in code may store a non-negative number as signed, so that passes too. A
  // negative id must stop here, because the unsigned read below would turn -1 into a huge number.
  if (c == msg.end() || !c->is_string() || i == msg.end() || !i->is_number_integer() ||
      (!i->is_number_unsigned() && i->get<std::int64_t>() < 0))
    return reply_error(caller, "malformed IPC message");

  auto state = std::make_shared<CallState>();
  state->command = std::move(c->get_ref<std::string&>());
  auto a = msg.find("a");
  state->args = (a == msg.end()) ? Json::object() : std::move(*a);
  state->window_label = caller.window_label;
  state->webview_label = caller.webview_label;
  state->webview_is_window = caller.webview_is_window;
  state->call_id = i->get<std::uint64_t>();
  state->sink = caller.sink;
  state->queued = holds_channel(state->args);
  if (state->queued) {
    // The answer follows the channel's messages through the page's delivery queue.
    Json r = Json::object();
    r["later"] = true;
    if (caller.reply) caller.reply(std::move(r));
  } else {
    // From here on errors must go through inv: caller.reply has been either used or moved away.
    state->reply = std::move(caller.reply);
  }
  Invocation inv(state);
  const std::string& name = state->command;

  if (name.compare(0, kPluginPrefix.size(), kPluginPrefix) == 0) {
    if (auto refused = acl_.check(name, caller.window_label, caller.from_assets))
      return inv.reject(*refused);
    auto bar = name.find('|');
    if (bar == std::string::npos) return inv.reject("Command " + name + " not found");
    // For "plugin:event|listen" the prefix is 7 long and the bar is at 12, so plugin is "event"
    // and cmd is "listen".
    std::string_view plugin(name.data() + kPluginPrefix.size(), bar - kPluginPrefix.size());
    auto it = builtins_.find(plugin);
    std::string cmd = name.substr(bar + 1);
    if (it == builtins_.end() || !it->second(cmd, inv)) {
      // A handler may answer and still return false; the test prevents a second reply.
      if (!inv.answered()) inv.reject("Command " + name + " not supported");
    }
    return;
  }
  if (!program_ || !program_(inv)) {
    if (!inv.answered()) inv.reject("Command " + name + " not found");
  }
}

std::uint64_t EventHub::listen(Listener l) {
  std::lock_guard lock(m_);
  // Ids only count up, so an id that was taken back does not come to name a later listener.
  auto id = next_++;
  listeners_.emplace(id, std::move(l));
  return id;
}

void EventHub::unlisten(std::string_view webview_label, std::uint64_t id) {
  std::lock_guard lock(m_);
  auto it = listeners_.find(id);
  // A page can only take back its own listeners.
  if (it != listeners_.end() && it->second.webview_label == webview_label) listeners_.erase(it);
}

void EventHub::drop_webview(std::string_view webview_label) {
  std::lock_guard lock(m_);
  for (auto it = listeners_.begin(); it != listeners_.end();) {
    if (it->second.webview_label == webview_label) it = listeners_.erase(it);
    else ++it;
  }
}

void EventHub::emit(const std::string& event, const Json& payload, std::string_view target) {
  // Texts are built under the lock and pushed after it is released, so a sink's push never runs
  // with the mutex held. The copied pointers keep the sinks alive meanwhile, and a listener
  // removed in between can still get this event.
  std::vector<std::pair<std::shared_ptr<DeliverySink>, std::string>> out;
  {
    std::lock_guard lock(m_);
    for (const auto& [id, l] : listeners_) {
      if (l.event != event) continue;
      if (!target.empty() && l.window_label != target) continue;
      Json body = Json::object();
      body["event"] = event;
      body["id"] = id;
      body["payload"] = payload;
      Json item = Json::array({3, l.handler, std::move(body)});
      out.emplace_back(l.sink, to_text(item));
    }
  }
  for (auto& [sink, text] : out)
    if (sink) sink->push(std::move(text));
}

std::size_t EventHub::count() const {
  std::lock_guard lock(m_);
  return listeners_.size();
}

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char ch : name) {
    bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
              ch == '-' || ch == '/' || ch == ':' || ch == '_';
    if (!ok) return false;
  }
  return true;
}

} // namespace framework::core
