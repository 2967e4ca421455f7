// English. Keys are the Russian texts of the code, normalised (single blanks, trimmed).
const table: Record<string, string> = {
  // Languages
  Русский: "Russian",
  "Язык интерфейса": "Interface language",
  // Start, session and sign-in
  "Вы вошли как": "Signed in as",
  "Вход не выполнен": "Not signed in",
  "Сессия Tovrin завершена (вход выполнен в другом приложении или токен отозван). Войдите снова.":
    "Your Tovrin session has ended (you signed in from another app or the token was revoked). Please sign in again.",
  "Неверный логин или пароль": "Wrong login or password",
  "Ошибка входа": "Sign-in error",
  // Confirm dialog
  Подтвердить: "Confirm",
  Отмена: "Cancel",
  "Введите «{0}» для подтверждения": "Type “{0}” to confirm",
  // Invites
  "Вы вступили на сервер «{0}»": "You joined the server “{0}”",
  "Приглашение принято": "Invite accepted",
  "Не удалось принять приглашение": "Could not accept the invite",
  // Overlay corners
  "слева сверху": "top left",
  "слева по центру": "middle left",
  "слева снизу": "bottom left",
  "справа сверху": "top right",
  // Client log
  "[скрыто]": "[hidden]",
  // Chat
  "Медленный режим: {0} с": "Slow mode: {0} s",
  "Прочитали {0} из {1} участников": "Read by {0} of {1} members",
  "от @{0}": "from @{0}",
  // Release notes
  Новое: "New",
  Исправлено: "Fixed",
  "Быстрее вход и стабильнее связь": "Faster sign-in and a steadier connection",
  "Программа сама выбирает самый быстрый сервер при запуске":
    "The app picks the fastest server by itself at start-up",
  "Интерфейс на английском, японском и иврите": "The interface in English, Japanese and Hebrew",
  "Сессия больше не сбрасывается, когда открыто несколько окон":
    "The session no longer resets when several windows are open",
  "Уведомления не повторяются после переподключения":
    "Notifications are no longer repeated after a reconnect",
  "Оверлей в играх": "In-game overlay",
  "Оверлей поверх игры показывает, кто говорит в голосовом канале":
    "The overlay on top of the game shows who is talking in the voice channel",
  "Значок в трее снова показывает непрочитанные": "The tray icon shows unread messages again",
  "Первые исправления": "First fixes",
  "Окно запоминает закрытие в трей": "The window remembers closing to the tray",
  "Ускорена загрузка списка серверов": "The server list loads faster",
  "Первый выпуск": "First release",
  "Сообщения, голосовые каналы и демонстрация экрана":
    "Messages, voice channels and screen sharing",
};

export default table;
