#pragma once
// The GTK-free half of the IPC bridge: decodes a page's message, checks it, and hands it
// to a built-in facility or to the program's command handler.
#include "framework/acl.h"
#include "framework/app.h"
#include "framework/ipc.h"

#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

namespace framework::core {

// Where a message came from, as the platform part saw it.
struct Caller {
  std::string webview_label;
  std::string window_label;
  bool webview_is_window = true;
  bool from_assets = false; // the sending web view's current URI is on the asset origin
  std::shared_ptr<DeliverySink> sink;
  ReplyFn reply;
};

// A built-in facility ("window", "event", a plugin): false for an unknown command.
using BuiltinHandler = std::function<bool(const std::string& command, const Invocation& inv)>;

class Router {
public:
  Router(const PermissionTable& acl, std::string key) : acl_(acl), key_(std::move(key)) {}

  void set_program_handler(CommandHandler h) { program_ = std::move(h); }
  void add_builtin(std::string name, BuiltinHandler h) { builtins_[std::move(name)] = std::move(h); }

  // Every message gets exactly one reply through caller.reply (or the sink).
  // `message` is the JSON text of {k, i, c, a}.
  void handle(Caller caller, std::string_view message) const;
  // The same message already as a value: its arguments are handed on as they are.
  void handle_value(Caller caller, Json message) const;
  // Whether a message carrying key `k` may go on (the platform part checks it before it
  // converts the arguments).
  bool accepts_key(std::string_view k) const { return k == key_; }

private:
  const PermissionTable& acl_;
  std::string key_;
  CommandHandler program_;
  std::map<std::string, BuiltinHandler, std::less<>> builtins_;
};

// Event listeners of all pages.
class EventHub {
public:
  struct Listener {
    std::string webview_label;
    std::string window_label;
    std::shared_ptr<DeliverySink> sink;
    std::string event;
    std::uint32_t handler = 0;
  };

  std::uint64_t listen(Listener l);
  void unlisten(std::string_view webview_label, std::uint64_t id);
  // Forgets the listeners of a page that navigated or went away.
  void drop_webview(std::string_view webview_label);
  // target empty: every listener; else only those of that window.
  void emit(const std::string& event, const Json& payload, std::string_view target = {});
  std::size_t count() const;

private:
  mutable std::mutex m_;
  std::uint64_t next_ = 1;
  std::map<std::uint64_t, Listener> listeners_;
};

// Event names: letters, digits, "-", "/", ":" and "_" only.
bool valid_event_name(std::string_view name);

} // namespace framework::core
