/*
 * Runs a sign-in from start to end on the calling thread: bind a loopback listener, build a URL
 * that carries its port, open the browser, then wait for the callback. browser_login takes a
 * generation and passes it to browser_login_for, which wraps it in a staleness check for
 * continue_browser_login, where the work is done. The shared generation counter is the only link
 * between sign-ins: moving it on makes an older wait stale.
 */
#include "signin/browser_login.h"

#include <exception>

#include "signin/callback_request.h"
#include "signin/percent.h"
#include "signin/socket.h"

namespace signin {

bool is_known_provider(std::string_view provider) {
  return provider == "google" || provider == "yandex" || provider == "github";
}

std::string redirect_uri_for_port(std::uint16_t port) {
  std::string uri = "http://127.0.0.1:";
  uri += std::to_string(port);
  uri += LOOPBACK_CALLBACK_PATH;
  return uri;
}

// The redirect URI is encoded because it sits inside a query value; its "://" becomes "%3A%2F%2F".
std::string bridge_path(std::string_view redirect_uri) {
  std::string path = "/auth/desktop-bridge?redirect_uri=";
  path += percent_encode_component(redirect_uri);
  path += "&app=";
  path += SIGNIN_APP_ID;
  return path;
}

std::string sign_in_url(std::string_view account_site_origin, std::uint16_t port,
                        std::optional<std::string_view> provider) {
  const std::string bridge = bridge_path(redirect_uri_for_port(port));
  std::string url(account_site_origin);
  // A missing or unknown provider falls through to the bridge page, so unchecked text never
  // reaches the URL path.
  if (provider && is_known_provider(*provider)) {
    // The site forwards to "next" after the provider's sign-in, so the bridge path (with the
    // redirect URI already encoded in it) is encoded once more.
    url += "/auth/oauth/";
    url += *provider;
    url += "?next=";
    // The second encoding turns "%3A" into "%253A", so one decoding of "next" gives back the
    // bridge path intact.
    url += percent_encode_component(bridge);
  } else {
    url += bridge;
  }
  return url;
}

Result<std::string> continue_browser_login(std::string_view account_site_origin,
                                           std::optional<std::string_view> provider,
                                           const OpenUrl &open_url,
                                           const BringForward &bring_main_window_forward,
                                           const StaleCheck &is_stale, const ServerLimits &limits) {
  // Exceptions, including those from the caller's callbacks, become error results, so callers have
  // a single failure path.
  try {
    // Bound before the browser opens, so an early redirect waits in the accept queue.
    Result<UniqueFd> listener = bind_loopback_listener();
    if (!listener)
      return error(listener.error());
    // The system picked the port, so it has to be read back before the URL can be built.
    const Result<std::uint16_t> port = local_port(listener.value());
    if (!port)
      return error(port.error());

    const std::string url = sign_in_url(account_site_origin, port.value(), provider);
    if (const std::optional<std::string> failure = open_url(url))
      return error("open_failed: " + *failure);

    // Ownership of the listener moves to the server, which closes it. On the earlier returns,
    // UniqueFd's destructor does that.
    Result<std::string> result = run_login_callback_server(std::move(listener).value(), is_stale, limits);
    // A superseded sign-in leaves the window to the one that replaced it.
    if (result.ok() || result.error() != "cancelled") {
      // Caught here because the outer handlers would otherwise replace a token already received
      // with an error.
      try {
        bring_main_window_forward();
      } catch (...) {
      }
    }
    return result;
  } catch (const std::exception &e) {
    return error(e.what());
  } catch (...) {
    return error("sign-in failed");
  }
}

Result<std::string> browser_login(std::string_view account_site_origin,
                                  std::optional<std::string_view> provider, const OpenUrl &open_url,
                                  const BringForward &bring_main_window_forward,
                                  std::atomic<std::uint64_t> &login_generation,
                                  const ServerLimits &limits) {
  const std::uint64_t generation = take_login_generation(login_generation);
  return browser_login_for(account_site_origin, provider, open_url, bring_main_window_forward,
                           login_generation, generation, limits);
}

std::uint64_t take_login_generation(std::atomic<std::uint64_t> &login_generation) {
  // fetch_add returns the old value, so a counter at 4 becomes 5 and the caller gets 5. The single
  // atomic step gives concurrent callers different generations.
  return login_generation.fetch_add(1) + 1;
}

Result<std::string> browser_login_for(std::string_view account_site_origin,
                                      std::optional<std::string_view> provider,
                                      const OpenUrl &open_url,
                                      const BringForward &bring_main_window_forward,
                                      const std::atomic<std::uint64_t> &login_generation,
                                      std::uint64_t generation, const ServerLimits &limits) {
  // The counter is captured by reference and must outlive this blocking call. Any change to it,
  // not just a higher value, makes the sign-in stale.
  return continue_browser_login(
      account_site_origin, provider, open_url, bring_main_window_forward,
      [&login_generation, generation] { return login_generation.load() != generation; }, limits);
}

} // namespace signin
