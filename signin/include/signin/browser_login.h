#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "signin/callback_server.h"
#include "signin/result.h"

// Sign-in through the system browser: the account site sends the browser back to our loopback
// callback server with the token.
namespace signin {

#ifndef TV_ACCOUNT_SITE_ORIGIN
#define TV_ACCOUNT_SITE_ORIGIN "http://127.0.0.1:8790"
#endif
// Set by the build (TV_ACCOUNT_SITE_ORIGIN); the page must use the same origin.
inline constexpr std::string_view ACCOUNT_SITE_ORIGIN = TV_ACCOUNT_SITE_ORIGIN;

inline constexpr std::string_view SIGNIN_APP_ID = "vyre-desktop";

// Byte-for-byte, case-sensitive: "google", "yandex", "github".
bool is_known_provider(std::string_view provider);

std::string redirect_uri_for_port(std::uint16_t port);
std::string bridge_path(std::string_view redirect_uri);
std::string sign_in_url(std::string_view account_site_origin, std::uint16_t port,
                        std::optional<std::string_view> provider);

// Opens a URL in the desktop's browser; answers the error text, or nothing when it started.
using OpenUrl = std::function<std::optional<std::string>(const std::string &url)>;
// Unminimizes, shows and focuses the main window, when there is one.
using BringForward = std::function<void()>;

// The whole sign-in, blocking until it ends: takes the next generation from
// `login_generation`, binds the listener, opens the browser and waits for the callback.
// Answers the token or "cancelled", "timeout", "no_token", "open_failed: ..." or an I/O
// error's text. The window is brought forward after the wait unless the answer is "cancelled".
Result<std::string> browser_login(std::string_view account_site_origin,
                                  std::optional<std::string_view> provider, const OpenUrl &open_url,
                                  const BringForward &bring_main_window_forward,
                                  std::atomic<std::uint64_t> &login_generation,
                                  const ServerLimits &limits = {});

// Takes the next generation: from this moment any sign-in still waiting is stale. The
// command takes it as soon as the call arrives, before any hop to another thread, so that
// a cancel or a second start that follows it is always counted after it.
std::uint64_t take_login_generation(std::atomic<std::uint64_t> &login_generation);

// The whole sign-in for a generation already taken; stale once `login_generation` moves on.
Result<std::string> browser_login_for(std::string_view account_site_origin,
                                      std::optional<std::string_view> provider,
                                      const OpenUrl &open_url,
                                      const BringForward &bring_main_window_forward,
                                      const std::atomic<std::uint64_t> &login_generation,
                                      std::uint64_t generation, const ServerLimits &limits = {});

// The same after the generation has been taken: everything from binding the listener on,
// with `is_stale` saying when the sign-in has been superseded.
Result<std::string> continue_browser_login(std::string_view account_site_origin,
                                           std::optional<std::string_view> provider,
                                           const OpenUrl &open_url,
                                           const BringForward &bring_main_window_forward,
                                           const StaleCheck &is_stale,
                                           const ServerLimits &limits = {});

} // namespace signin
