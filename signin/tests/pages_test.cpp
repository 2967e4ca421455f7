/*
 * Pins the two result pages and the HTTP response format byte for byte against literals kept here,
 * so a change to the page text, style, links or headers needs the same change in this file. The
 * response tests then cover the head: once with a length worked out from the body, once with the
 * whole answer spelled out.
 */
#include <gtest/gtest.h>

#include <string>

#include "signin/pages.h"

namespace {

// Adjacent literals join with nothing between them, so a line may break in the middle of a CSS
// rule. The script opens the application's link after 300 ms and tries to close the tab after 1500
// ms; the anchor offers the same link for a click.
const std::string SUCCESS =
    "<!doctype html><html lang=\"ru\"><head><meta charset=\"utf-8\"><title>Tovrin Vyre</title>"
    "<style>body{margin:0;height:100vh;display:flex;align-items:center;justify-content:center;"
    "background:#05080f;color:#e5f6ff;font-family:Segoe UI,system-ui,sans-serif}div{text-align:"
    "center;padding:32px 40px;border:1px solid #1e2a3a;border-radius:16px;background:#0b111c}h2{"
    "color:#22d3ee;margin:0 0 8px}p{color:#8aa0b8;margin:0 0 14px}a{display:inline-block;padding:"
    "10px 18px;border-radius:12px;background:#22d3ee;color:#05080f;font-weight:600;"
    "text-decoration:none}</style></head><body><div><h2>Вход выполнен</h2><p>Возвращаемся в "
    "Tovrin Vyre… Эту вкладку можно закрыть.</p><a href=\"tovrinvyre://auth/done\">Открыть Tovrin "
    "Vyre</a></div><script>setTimeout(function(){location.href='tovrinvyre://auth/done'},300);"
    "setTimeout(function(){window.close()},1500)</script></body></html>";

// Has neither link nor script, and its last paragraph has no bottom margin, so the style block
// differs from the one above.
const std::string ERROR =
    "<!doctype html><html lang=\"ru\"><head><meta charset=\"utf-8\"><title>Tovrin Vyre</title>"
    "<style>body{margin:0;height:100vh;display:flex;align-items:center;justify-content:center;"
    "background:#05080f;color:#e5f6ff;font-family:Segoe UI,system-ui,sans-serif}div{text-align:"
    "center;padding:32px 40px;border:1px solid #1e2a3a;border-radius:16px;background:#0b111c}h2{"
    "color:#22d3ee;margin:0 0 8px}p{color:#8aa0b8;margin:0}</style></head><body><div><h2>Вход не "
    "выполнен</h2><p>Сайт не передал токен. Вернитесь в Tovrin Vyre и попробуйте ещё раз.</p>"
    "</div></body></html>";

TEST(ResultPages, AreByteExact) {
  EXPECT_EQ(signin::success_page(), SUCCESS);
  EXPECT_EQ(signin::error_page(), ERROR);
}

TEST(HttpResponse, HeadCountsBytesNotLetters) {
  const std::string body = signin::success_page();
  const std::string expected_head = "HTTP/1.1 200 OK\r\n"
                                    "Content-Type: text/html; charset=utf-8\r\n"
                                    "Content-Length: " +
                                    std::to_string(body.size()) +
                                    "\r\n"
                                    "Cache-Control: no-store\r\n"
                                    "Connection: close\r\n"
                                    "\r\n";
  EXPECT_EQ(signin::format_http_response("200 OK", body), expected_head + body);
  // Cyrillic letters and the ellipsis take more than one byte each: the length is not the
  // number of characters.
  std::size_t code_points = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx, so counting all the others counts characters.
  // The letter "В" is D0 92: D0 & C0 gives C0 and is counted, 92 & C0 gives 80 and is skipped.
  for (const char c : body)
    code_points += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  EXPECT_LT(code_points, body.size());
}

// Here the length is a literal: "not found" is 3 + 1 + 5 = 9 bytes.
TEST(HttpResponse, NotFoundIsNineBytes) {
  EXPECT_EQ(signin::format_http_response("404 Not Found", signin::NOT_FOUND_BODY),
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\n"
            "Content-Length: 9\r\nCache-Control: no-store\r\nConnection: close\r\n\r\nnot found");
}

} // namespace
