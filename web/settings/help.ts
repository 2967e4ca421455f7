// The help centre's questions and guides, and searching them.
export interface HelpQuestion {
  id: string;
  q: string;
  a: string;
}

export interface HelpGuide {
  id: string;
  icon: string;
  title: string;
  steps: string[];
}

export const HELP_FAQ: readonly HelpQuestion[] = [
  {
    id: "join",
    q: "Как вступить на сервер?",
    a: "Откройте ссылку-приглашение или нажмите «+» на панели серверов и вставьте код приглашения. Публичные серверы есть в «Обзоре».",
  },
  {
    id: "notifications",
    q: "Почему не приходят уведомления?",
    a: "Проверьте колокольчик в заголовке окна и режим «Не беспокоить», а также разрешение на уведомления в настройках системы.",
  },
  {
    id: "voice",
    q: "Как зайти в голосовой канал?",
    a: "Нажмите на голосовой канал в списке каналов. Микрофон и звук переключаются кнопками внизу списка.",
  },
  {
    id: "mini",
    q: "Что такое мини-режим?",
    a: "Маленькое окно поверх всех остальных: в нём видно чат и голосовой канал. Вернуться можно кнопкой «⤢ Полный».",
  },
  {
    id: "tray",
    q: "Куда пропадает окно при закрытии?",
    a: "Программа сворачивается в трей и продолжает принимать сообщения. Это можно выключить в настройках.",
  },
];

export const HELP_GUIDES: readonly HelpGuide[] = [
  {
    id: "start",
    icon: "🚀",
    title: "Первые шаги",
    steps: [
      "Вступите на сервер или создайте свой",
      "Добавьте друзей по нику",
      "Зайдите в голосовой канал",
    ],
  },
  {
    id: "iphone",
    icon: "📱",
    title: "Vyre на iPhone",
    steps: ["Откройте сайт Vyre в Safari", "Нажмите «Поделиться»", "Выберите «На экран Домой»"],
  },
  {
    id: "bugs",
    icon: "🐞",
    title: "Нашли ошибку?",
    steps: ["Опишите, что делали", "Приложите журнал ошибок", "Отправьте отчёт — мы ответим"],
  },
];

export function searchHelp(
  query: string,
  questions: readonly HelpQuestion[] = HELP_FAQ,
): HelpQuestion[] {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  if (words.length === 0) return [...questions];
  return questions.filter((h) => {
    const text = `${h.q} ${h.a}`.toLowerCase();
    return words.every((w) => text.includes(w));
  });
}
