import { Globe } from "lucide-react";
import { useEffect, useState } from "react";
import { UI_LANGUAGES, currentLanguage, onLanguageChange, setLanguage } from "./i18n";

export function LanguageSettings({ compact = false }: { compact?: boolean }) {
  const [lang, setLang] = useState(currentLanguage);
  useEffect(() => onLanguageChange(setLang), []);

  const choose = (id: (typeof UI_LANGUAGES)[number]["id"]) => {
    setLanguage(id).catch((e: unknown) => console.warn("i18n: language switch failed", e));
  };

  return (
    <section className="tv-lang">
      {!compact && (
        <h3 className="tv-lang-heading">
          <Globe aria-hidden="true" size={16} />
          <span>Язык интерфейса</span>
        </h3>
      )}
      <div className="tv-lang-grid" role="radiogroup" aria-label="Язык интерфейса">
        {UI_LANGUAGES.map((l) => (
          <button
            key={l.id}
            type="button"
            role="radio"
            aria-checked={lang === l.id}
            className={lang === l.id ? "tv-lang-option tv-lang-current" : "tv-lang-option"}
            lang={l.id}
            dir={l.id === "he" ? "rtl" : "ltr"}
            data-i18n-skip=""
            onClick={() => choose(l.id)}
          >
            {l.native}
          </button>
        ))}
      </div>
    </section>
  );
}
