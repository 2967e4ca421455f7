/*
 * Opens web, mail and phone links in the user's desktop programs instead of inside the
 * application. A click handler injected into the page catches plain links that ask for a new
 * window and sends them to the `open_url` command. That command first asks the configured
 * permissions about the URL, then goes through open_external, which checks the scheme and tries
 * the desktop's opener programs in turn. open_with_desktop does no scheme check itself, so a
 * caller that uses it directly must have decided already that the URL may be opened.
 */
#include "framework/opener.h"

#include "framework/process.h"
#include "framework/plugins.h"

#include <string>
#include <vector>

namespace framework {

bool external_scheme_allowed(std::string_view url) {
  for (std::string_view s : {"http://", "https://", "mailto:", "tel:"}) {
    // A URL shorter than the prefix cannot match, and skipping it keeps url[i] in range below. An
    // empty URL therefore matches nothing.
    if (url.size() < s.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < s.size() && same; ++i)
      same = (url[i] | 0x20) == s[i] || url[i] == s[i];
    if (same) return true;
  }
  return false;
}

Result<void> open_with_desktop(std::string_view url) {
  const std::string u(url);
  // Tried in this order until one starts. The URL is passed as a single argument, with no shell to
  // split or expand it.
  const std::vector<std::vector<std::string>> openers = {
      {"xdg-open", u}, {"gio", "open", u}, {"gnome-open", u}, {"kde-open", "--", u}};
  std::string last = "no URL opener found";
  for (const auto& argv : openers) {
    auto r = spawn_detached(argv);
    if (r.ok()) return {};
    // Only the error of the last failed attempt is reported; earlier ones are overwritten.
    last = r.error();
  }
  return error(last);
}

Result<void> open_external(std::string_view url) {
  if (!external_scheme_allowed(url)) return error("Not allowed to open url " + std::string(url));
  return open_with_desktop(url);
}

namespace {

// Links that ask for a new browsing context leave the program through the opener.
constexpr const char* kLinkScript = R"JS((function () {
  "use strict";
  const allowed = ["http:", "https:", "mailto:", "tel:"];
  window.addEventListener("click", (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const path = typeof e.composedPath === "function" ? e.composedPath() : [];
    const a = path.find((el) => el instanceof HTMLAnchorElement);
    if (!a || !a.href) return;
    if (!(a.target === "_blank" || e.ctrlKey || e.shiftKey)) return;
    let url;
    try { url = new URL(a.href); } catch (_) { return; }
    if (!allowed.includes(url.protocol)) return;
    e.preventDefault();
    window.__WV_IPC__.invoke("plugin:opener|open_url", { url: url.href }).catch(() => {});
  });
})();
)JS";

class OpenerPlugin final : public Plugin {
public:
  std::string name() const override { return "opener"; }
  Result<void> init(AppHandle& app, const Json&) override {
    app_ = &app;
    return {};
  }
  std::string page_script() const override { return kLinkScript; }
  bool handle(const std::string& cmd, const Invocation& inv) override {
    if (cmd != "open_url") return false;
    auto url = args::string(inv, "url");
    if (!url) return inv.reject(url.error()), true;
    // check_url gives a refusal text when the URL is outside the configured scope, and nothing
    // when it is allowed. The comma expression rejects the call and still returns true, because
    // the command was handled.
    if (auto refused = app_->config().permissions.check_url(url.value())) return inv.reject(*refused), true;
    // The scope already narrows the schemes; this keeps the rule when a scope is wider.
    auto r = open_external(url.value());
    if (r) inv.resolve(nullptr);
    else inv.reject(r.error());
    return true;
  }

private:
  AppHandle* app_ = nullptr;
};

} // namespace

std::unique_ptr<Plugin> opener_plugin() { return std::make_unique<OpenerPlugin>(); }

} // namespace framework
