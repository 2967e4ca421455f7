#pragma once

#include <chrono>
#include <string>
#include <string_view>

// The answers the callback server gives the browser.
namespace signin {

inline constexpr std::string_view SIGNIN_DONE_DEEP_LINK = "tovrinvyre://auth/done";
inline constexpr std::string_view NOT_FOUND_BODY = "not found";

const std::string &success_page();
const std::string &error_page();

// Head and body of one complete HTTP/1.1 answer.
std::string format_http_response(std::string_view status, std::string_view body);

// Writes the whole answer, giving up at `deadline`; failures are ignored on purpose, since a
// lost answer ends the sign-in just the same.
void write_http_response(int connection, std::string_view status, std::string_view body,
                         std::chrono::steady_clock::time_point deadline);

} // namespace signin
