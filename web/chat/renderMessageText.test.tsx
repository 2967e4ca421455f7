import { fireEvent, render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import * as platform from "@shell/platform/platform";
import { renderMessageText, safeLinkHref, type RenderTextOptions } from "./renderMessageText";

function html(text: string, options?: RenderTextOptions): string {
  const { container } = render(<div>{renderMessageText(text, options)}</div>);
  return container.firstElementChild!.innerHTML;
}

describe("renderMessageText", () => {
  it.each([
    { name: "plain text", text: "привет, мир", out: "привет, мир" },
    {
      name: "markup characters stay text",
      text: '<img src=x onerror="alert(1)"> & <b>',
      out: '&lt;img src=x onerror="alert(1)"&gt; &amp; &lt;b&gt;',
    },
    {
      name: "bold, italics, inline code",
      text: "**жирный** *курсив* _тоже_ `код`",
      out: '<strong>жирный</strong> <em>курсив</em> <em>тоже</em> <code class="tv-msg-inline-code">код</code>',
    },
    { name: "nested markup", text: "**a *b* c**", out: "<strong>a <em>b</em> c</strong>" },
    { name: "snake_case is not italics", text: "snake_case_name", out: "snake_case_name" },
    { name: "a spoiler", text: "||тайна||", out: '<span class="tv-msg-spoiler">тайна</span>' },
    {
      name: "markup inside code stays",
      text: "`**x**`",
      out: '<code class="tv-msg-inline-code">**x**</code>',
    },
    {
      name: "a code block without its first and last line feed",
      text: "до\n```\nconst a = 1;\n<b>\n```\nпосле",
      out: 'до\n<pre class="tv-msg-code"><code>const a = 1;\n&lt;b&gt;</code></pre>\nпосле',
    },
    {
      name: "custom emoji on",
      text: "<:pog:123>",
      out: '<span class="tv-msg-emoji" title=":pog:">:pog:</span>',
    },
    {
      name: "custom emoji off",
      text: "<:pog:123>",
      options: { customEmoji: false },
      out: "&lt;:pog:123&gt;",
    },
    {
      name: "big emoji",
      text: "🎮🔥",
      options: { bigEmoji: true },
      out: '<span class="tv-msg-bigemoji">🎮🔥</span>',
    },
    {
      name: "big emoji needs only emoji",
      text: "🎮 ok",
      options: { bigEmoji: true },
      out: "🎮 ok",
    },
  ])("$name", ({ text, options, out }) => {
    expect(html(text, options)).toBe(out);
  });

  const link = (href: string, label = href) =>
    `<a class="tv-msg-link" href="${href}" target="_blank" rel="noopener noreferrer">${label}</a>`;

  it.each([
    { text: "см. https://example.com/a?b=1.", out: `см. ${link("https://example.com/a?b=1")}.` },
    { text: "(http://example.com/x)", out: `(${link("http://example.com/x")})` },
    { text: "http://example.com/wiki/A_(b)", out: link("http://example.com/wiki/A_(b)") },
    { text: "mailto:me@example.com", out: link("mailto:me@example.com") },
    { text: "[сайт](https://example.com)", out: link("https://example.com/", "сайт") },
    { text: "[клик](javascript:alert(1))", out: "[клик](javascript:alert(1))" },
    { text: "[файл](file:///etc/passwd)", out: "[файл](file:///etc/passwd)" },
    { text: "javascript:alert(1)", out: "javascript:alert(1)" },
    { text: "data:text/html,<b>x</b>", out: "data:text/html,&lt;b&gt;x&lt;/b&gt;" },
    { text: "tel:+123", out: "tel:+123" },
    { text: "ftp://example.com", out: "ftp://example.com" },
  ])("links: $text", ({ text, out }) => {
    expect(html(text)).toBe(out);
  });

  it("a link opens outside the program, not in the page", () => {
    const open = vi.spyOn(platform, "openExternal").mockResolvedValue();
    const { container } = render(<div>{renderMessageText("https://example.com")}</div>);
    const a = container.querySelector("a")!;
    const event = new MouseEvent("click", { bubbles: true, cancelable: true });
    fireEvent(a, event);
    expect(event.defaultPrevented).toBe(true);
    expect(open).toHaveBeenCalledWith("https://example.com/");
  });

  it.each([
    { href: "https://a.test/x", safe: "https://a.test/x" },
    { href: "HTTP://A.TEST", safe: "http://a.test/" },
    { href: "mailto:a@b.c", safe: "mailto:a@b.c" },
    { href: "javascript:void(0)", safe: null },
    { href: "vbscript:x", safe: null },
    { href: "/relative", safe: null },
    { href: "tovrin://localhost/", safe: null },
  ])("safeLinkHref($href)", ({ href, safe }) => {
    expect(safeLinkHref(href)).toBe(safe);
  });
});
