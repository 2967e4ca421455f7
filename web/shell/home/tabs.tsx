// The home page's release-notes and help tabs.
import { useState } from "react";
import { CHANGELOG, compareVersions } from "@settings/changelog";
import { HELP_FAQ, HELP_GUIDES, searchHelp } from "@settings/help";
import { openBugReport, openSupportChat } from "@settings/support";
import { APP_VERSION } from "../update/appVersion";
import { openExternal } from "../platform/platform";
import { SERVICE_WEB_HOST, SERVICE_WEB_ORIGIN } from "../settings/serviceSite";
import { HomeEmpty, HomeSectionHeader, PANEL_CLASS } from "./widgets";

export function HomeNewsTab() {
  const entries = [...CHANGELOG].sort((a, b) => compareVersions(b.version, a.version));
  const [open, setOpen] = useState<ReadonlySet<string>>(
    () => new Set(entries[0] ? [entries[0].version] : []),
  );
  const toggle = (v: string) =>
    setOpen((s) => {
      const next = new Set(s);
      if (next.has(v)) next.delete(v);
      else next.add(v);
      return next;
    });
  return (
    <div className="tv-home-stack" data-testid="home-news-tab">
      {entries.map((e, i) => {
        const expanded = open.has(e.version);
        const total = e.groups.reduce((n, g) => n + g.items.length, 0);
        return (
          <section key={e.version} className={PANEL_CLASS}>
            <button
              type="button"
              className="tv-plain tv-news-head"
              onClick={() => toggle(e.version)}
            >
              <strong className="tv-accent">{`v${e.version}`}</strong>
              {i === 0 && <span className="tv-chip">Новое</span>}
              {e.version === APP_VERSION && <span className="tv-chip">ваша версия</span>}
              <span className="tv-muted tv-small">{`${total} изменений`}</span>
              <span className="tv-muted tv-small">{e.date}</span>
            </button>
            <p>{e.title}</p>
            {expanded ? (
              e.groups.map((g) => (
                <div key={g.heading}>
                  <h4>{g.heading}</h4>
                  <ul className="tv-bullets">
                    {g.items.map((item) => (
                      <li key={item}>{item}</li>
                    ))}
                  </ul>
                </div>
              ))
            ) : (
              <ul className="tv-bullets">
                {e.groups.slice(0, 5).map((g) => (
                  <li key={g.heading}>{g.heading}</li>
                ))}
              </ul>
            )}
          </section>
        );
      })}
      <p className="tv-muted">
        <span>Полная история — на</span>{" "}
        <a
          href={`${SERVICE_WEB_ORIGIN}/updates`}
          onClick={(e) => {
            e.preventDefault();
            void openExternal(`${SERVICE_WEB_ORIGIN}/updates`);
          }}
        >
          {`${SERVICE_WEB_HOST}/updates`}
        </a>
      </p>
    </div>
  );
}

export function HomeHelpTab() {
  const [query, setQuery] = useState("");
  const [openId, setOpenId] = useState<string | null>(null);
  const found = searchHelp(query, HELP_FAQ);
  const q = query.trim();
  return (
    <div className="tv-home-stack" data-testid="home-help-tab">
      <input
        className="tv-input"
        value={query}
        placeholder="Например: уведомления, голос, мини-режим"
        onChange={(e) => setQuery(e.target.value)}
      />
      <section className={PANEL_CLASS}>
        <HomeSectionHeader
          title="Частые вопросы"
          hint={q ? `найдено: ${found.length}` : undefined}
        />
        {found.length === 0 ? (
          <HomeEmpty
            emoji="🔎"
            text="Ничего не нашли по этому запросу. Напишите в поддержку — ответим."
          >
            <button type="button" className="tv-btn" onClick={openSupportChat}>
              Написать в поддержку
            </button>
          </HomeEmpty>
        ) : (
          <ul className="tv-list">
            {found.map((h) => (
              <li key={h.id}>
                <button
                  type="button"
                  className="tv-plain tv-faq-q"
                  aria-expanded={openId === h.id}
                  onClick={() => setOpenId(openId === h.id ? null : h.id)}
                >
                  {h.q}
                </button>
                {openId === h.id && <p className="tv-faq-a">{h.a}</p>}
              </li>
            ))}
          </ul>
        )}
      </section>
      <section className={PANEL_CLASS}>
        <HomeSectionHeader title="Коротко о главном" />
        <div className="tv-guides">
          {HELP_GUIDES.map((g) => (
            <div key={g.id} className="tv-guide">
              <strong>
                <span aria-hidden="true">{g.icon}</span> {g.title}
              </strong>
              <ol>
                {g.steps.map((s) => (
                  <li key={s}>{s}</li>
                ))}
              </ol>
              {g.id === "iphone" && (
                <button
                  type="button"
                  className="tv-link-btn"
                  onClick={() => void openExternal(`${SERVICE_WEB_ORIGIN}/ios`)}
                >
                  Инструкция с картинками
                </button>
              )}
              {g.id === "bugs" && (
                <button type="button" className="tv-link-btn" onClick={openBugReport}>
                  Сообщить об ошибке
                </button>
              )}
            </div>
          ))}
        </div>
      </section>
      <section className={PANEL_CLASS}>
        <HomeSectionHeader title="Не нашли ответ?" />
        <p className="tv-muted">
          Напишите в поддержку прямо здесь: сначала ответит Tovrin AI, а если не поможет — нажмите
          «Позвать человека», и подключится команда.
        </p>
        <button type="button" className="tv-btn tv-btn-accent" onClick={openSupportChat}>
          Написать в поддержку
        </button>
      </section>
    </div>
  );
}
