// The message text renderer: code blocks and inline markup as React elements, never as HTML
// text. Only http, https and mailto become links; everything else stays text.
import { Fragment, type MouseEvent, type ReactNode } from "react";
import { openExternal } from "@shell/platform/platform";

export interface RenderTextOptions {
  bigEmoji?: boolean;
  /** Default true; the agents hub turns it off for the assistant's answers. */
  customEmoji?: boolean;
}

const LINK_SCHEMES = new Set(["http:", "https:", "mailto:"]);

export function safeLinkHref(href: string): string | null {
  try {
    const url = new URL(href);
    return LINK_SCHEMES.has(url.protocol) ? url.href : null;
  } catch {
    return null;
  }
}

const INLINE = new RegExp(
  [
    "`(?<code>[^`\\n]+)`",
    "\\|\\|(?<spoiler>[\\s\\S]+?)\\|\\|",
    "\\*\\*(?<bold>[\\s\\S]+?)\\*\\*",
    "\\[(?<label>[^\\]\\n]+)\\]\\((?<href>[^)\\s]+)\\)",
    "(?<url>\\b(?:https?:\\/\\/|mailto:)[^\\s<>]+)",
    "<a?:(?<emoji>\\w{2,32}):(?<emojiId>\\d{1,24})>",
    "(?<![\\w*])\\*(?<em>[^*\\s](?:[^*\\n]*[^*\\s])?)\\*(?![\\w*])",
    "(?<!\\w)_(?<em2>[^_\\s](?:[^_\\n]*[^_\\s])?)_(?!\\w)",
  ].join("|"),
  "g",
);

// Sentence punctuation after a bare link is not part of it; a closing bracket is only when
// the link opened one.
function trimUrl(raw: string): string {
  let url = raw.replace(/[.,;:!?'"]+$/, "");
  while (url.endsWith(")") && (url.match(/\(/g)?.length ?? 0) < (url.match(/\)/g)?.length ?? 0)) {
    url = url.slice(0, -1).replace(/[.,;:!?'"]+$/, "");
  }
  return url;
}

function openLink(e: MouseEvent<HTMLAnchorElement>, href: string): void {
  e.preventDefault();
  void openExternal(href);
}

function link(href: string, label: ReactNode, key: string): ReactNode {
  return (
    <a
      key={key}
      className="tv-msg-link"
      href={href}
      target="_blank"
      rel="noopener noreferrer"
      onClick={(e) => openLink(e, href)}
    >
      {label}
    </a>
  );
}

function inline(text: string, options: RenderTextOptions, key: string): ReactNode[] {
  const out: ReactNode[] = [];
  let at = 0;
  let n = 0;
  const re = new RegExp(INLINE.source, "g");
  for (let m = re.exec(text); m; m = re.exec(text)) {
    const g = m.groups ?? {};
    let whole = m[0];
    if (g.url !== undefined) {
      whole = trimUrl(g.url);
      re.lastIndex = m.index + whole.length;
    }
    if (m.index > at) out.push(text.slice(at, m.index));
    const k = `${key}.${n++}`;
    if (g.code !== undefined) {
      out.push(
        <code key={k} className="tv-msg-inline-code">
          {g.code}
        </code>,
      );
    } else if (g.spoiler !== undefined) {
      out.push(
        <span key={k} className="tv-msg-spoiler">
          {inline(g.spoiler, options, k)}
        </span>,
      );
    } else if (g.bold !== undefined) {
      out.push(<strong key={k}>{inline(g.bold, options, k)}</strong>);
    } else if (g.label !== undefined && g.href !== undefined) {
      const href = safeLinkHref(g.href);
      out.push(href ? link(href, inline(g.label, options, k), k) : whole);
    } else if (g.url !== undefined) {
      const href = safeLinkHref(whole);
      out.push(href ? link(href, whole, k) : whole);
    } else if (g.emoji !== undefined) {
      out.push(
        options.customEmoji === false ? (
          whole
        ) : (
          <span key={k} className="tv-msg-emoji" title={`:${g.emoji}:`}>
            {`:${g.emoji}:`}
          </span>
        ),
      );
    } else {
      out.push(<em key={k}>{inline(g.em ?? g.em2 ?? "", options, k)}</em>);
    }
    at = m.index + whole.length;
  }
  if (at < text.length) out.push(text.slice(at));
  return out;
}

const EMOJI_ONLY = /^(?:\p{Extended_Pictographic}|\p{Emoji_Modifier}|\u200d|\ufe0f|\s)+$/u;
const PICTOGRAPH = /\p{Extended_Pictographic}/u;

export function isEmojiOnly(text: string): boolean {
  return EMOJI_ONLY.test(text) && PICTOGRAPH.test(text);
}

/** Display elements of a message text; pure. */
export function renderMessageText(text: string, options: RenderTextOptions = {}): ReactNode {
  const parts: ReactNode[] = [];
  const fence = /```([\s\S]*?)```/g;
  let at = 0;
  let n = 0;
  for (let m = fence.exec(text); m; m = fence.exec(text)) {
    if (m.index > at) parts.push(...inline(text.slice(at, m.index), options, `t${n}`));
    const body = (m[1] ?? "").replace(/^\n/, "").replace(/\n$/, "");
    parts.push(
      <pre key={`b${n}`} className="tv-msg-code">
        <code>{body}</code>
      </pre>,
    );
    n++;
    at = m.index + m[0].length;
  }
  if (at < text.length) parts.push(...inline(text.slice(at), options, `t${n}`));
  const content = parts.map((p, i) =>
    typeof p === "string" ? <Fragment key={`s${i}`}>{p}</Fragment> : p,
  );
  if (options.bigEmoji && isEmojiOnly(text))
    return <span className="tv-msg-bigemoji">{content}</span>;
  return content;
}
