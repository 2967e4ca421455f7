/*
 * Builds the two HTML pages shown in the browser at the end of a sign-in and sends a body as a
 * complete HTTP response. Both pages share one style and one skeleton, are built on first use and
 * are then handed out by reference. Sending never blocks in send itself: when the socket is full
 * it polls for room until the caller's deadline. Delivery is best effort and nothing is reported
 * back, so the result of the sign-in does not depend on it.
 */
#include "signin/pages.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <poll.h>
#include <sys/socket.h>

namespace signin {
namespace {

constexpr std::string_view COMMON_STYLE =
    "body{margin:0;height:100vh;display:flex;align-items:center;justify-content:center;"
    "background:#05080f;color:#e5f6ff;font-family:Segoe UI,system-ui,sans-serif}"
    "div{text-align:center;padding:32px 40px;border:1px solid #1e2a3a;border-radius:16px;"
    "background:#0b111c}h2{color:#22d3ee;margin:0 0 8px}";

// The pieces go in verbatim, without HTML escaping, which is what lets success_page pass a link
// and a script. Text given here must already be valid markup.
std::string result_page(std::string_view style, std::string_view heading, std::string_view message,
                        std::string_view inside_div_after, std::string_view after_div) {
  std::string page;
  page += "<!doctype html><html lang=\"ru\"><head><meta charset=\"utf-8\">"
          "<title>Tovrin Vyre</title><style>";
  page += style;
  page += "</style></head><body><div><h2>";
  page += heading;
  page += "</h2><p>";
  page += message;
  page += "</p>";
  page += inside_div_after;
  page += "</div>";
  page += after_div;
  page += "</body></html>";
  return page;
}

} // namespace

const std::string &success_page() {
  // A function-local static is initialised once, even with several threads calling, and lives
  // until the program exits, so the returned reference stays valid.
  static const std::string page = [] {
    std::string style(COMMON_STYLE);
    style += "p{color:#8aa0b8;margin:0 0 14px}a{display:inline-block;padding:10px 18px;"
             "border-radius:12px;background:#22d3ee;color:#05080f;font-weight:600;"
             "text-decoration:none}";
    std::string link = "<a href=\"";
    link += SIGNIN_DONE_DEEP_LINK;
    link += "\">Открыть Tovrin Vyre</a>";
    // The page tries the deep link after 300 ms and asks to close the tab after 1500 ms. Browsers
    // may refuse either one, so the visible link remains as the manual way back.
    std::string script = "<script>setTimeout(function(){location.href='";
    script += SIGNIN_DONE_DEEP_LINK;
    script += "'},300);setTimeout(function(){window.close()},1500)</script>";
    return result_page(style, "Вход выполнен",
                       "Возвращаемся в Tovrin Vyre… Эту вкладку можно закрыть.", link, script);
  }();
  return page;
}

const std::string &error_page() {
  static const std::string page = [] {
    std::string style(COMMON_STYLE);
    style += "p{color:#8aa0b8;margin:0}";
    return result_page(style, "Вход не выполнен",
                       "Сайт не передал токен. Вернитесь в Tovrin Vyre и попробуйте ещё раз.", "",
                       "");
  }();
  return page;
}

std::string format_http_response(std::string_view status, std::string_view body) {
  std::string out;
  out.reserve(160 + body.size());
  out += "HTTP/1.1 ";
  out += status;
  out += "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ";
  // Content-Length counts bytes, not characters. The Cyrillic letters in these pages take two
  // bytes each in UTF-8, and size() already counts them that way.
  out += std::to_string(body.size());
  out += "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
  out += body;
  return out;
}

void write_http_response(int connection, std::string_view status, std::string_view body,
                         std::chrono::steady_clock::time_point deadline) {
  const std::string answer = format_http_response(status, body);
  std::size_t sent = 0;
  while (sent < answer.size()) {
    // MSG_NOSIGNAL: a browser that already went away must not kill us with SIGPIPE.
    const ssize_t n =
        ::send(connection, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      // A send may take only part of the answer; the next round continues from this offset.
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    // The send buffer is full. After the poll the loop simply tries again: a broken connection
    // shows up as an error from send, and an expired deadline is caught by the check below.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0)
        return;
      pollfd p{connection, POLLOUT, 0};
      const int wait_ms = static_cast<int>(std::min<long long>(left.count(), INT_MAX));
      if (::poll(&p, 1, wait_ms) < 0 && errno != EINTR)
        return;
      continue;
    }
    return;
  }
}

} // namespace signin
