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
  // Updates
  Обновить: "Update",
  Позже: "Later",
  "Доступна новая версия {0}": "New version {0} available",
  "Tovrin Vyre: доступна новая версия {0}": "Tovrin Vyre: version {0} is available",
  "Откройте Tovrin Vyre, чтобы обновиться": "Open Tovrin Vyre to update",
  "Загрузка… {0}%": "Downloading… {0}%",
  "Установка, приложение перезапустится…": "Installing, the app will restart…",
  "Не удалось обновить: {0}": "Could not update: {0}",
  // Release notes dialog
  "Что нового": "What's new",
  "Что ещё нового": "More of what's new",
  Понятно: "Got it",
  "Версия {0}": "Version {0}",
  "· было {0}": "· was {0}",
  "Заметок для этой версии нет.": "There are no notes for this version.",
  "История версий": "Version history",
  // Overlay
  Звонок: "Call",
  вы: "you",
  "Звук выключен": "Sound off",
  "Микрофон выключен": "Microphone off",
  Вы: "You",
  "Оверлей Tovrin Vyre · {0} — скрыть": "Tovrin Vyre overlay · {0} to hide",
  "Оверлей Tovrin Vyre включён · зайдите в голосовой канал · {0} — скрыть":
    "Tovrin Vyre overlay is on · join a voice channel · {0} to hide",
  "Оверлей недоступен: {0}": "Overlay unavailable: {0}",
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
  // Account and sign-in
  Яндекс: "Yandex",
  "Введите пароль вручную — вставка отключена": "Type the password by hand — pasting is turned off",
  "Сайт Tovrin не подтвердил вход. Попробуйте ещё раз.":
    "The Tovrin site did not confirm the sign-in. Please try again.",
  "Слишком много попыток. Подождите немного и попробуйте снова.":
    "Too many attempts. Wait a little and try again.",
  "Сервис аккаунтов Tovrin недоступен. Попробуйте позже.":
    "The Tovrin account service is unavailable. Please try again later.",
  "Нет связи с сервером Tovrin Vyre": "No connection to the Tovrin Vyre server",
  "Время ожидания входа истекло (3 мин). Попробуйте ещё раз.":
    "The sign-in timed out (3 min). Please try again.",
  "Ответ входа не прошёл проверку. Попробуйте ещё раз.":
    "The sign-in answer did not pass verification. Please try again.",
  "Сайт не передал токен входа. Попробуйте ещё раз.":
    "The site did not pass a sign-in token. Please try again.",
  "Вход через Google, Яндекс и GitHub в веб-версии скоро появится. Пока войдите по почте и паролю.":
    "Sign-in with Google, Yandex and GitHub is coming to the web version soon. For now, sign in with your e-mail and password.",
  "Не удалось открыть браузер.": "Could not open the browser.",
  "Не удалось войти через браузер: {0}": "Could not sign in through the browser: {0}",
  "Войти через аккаунт Tovrin": "Sign in with your Tovrin account",
  "Войдите, чтобы вступить на сервер по приглашению {0}":
    "Sign in to join the server with the invite {0}",
  "Почта или никнейм": "E-mail or nickname",
  Пароль: "Password",
  "Забыли пароль?": "Forgot your password?",
  Войти: "Sign in",
  или: "or",
  "Вход через Google, Яндекс и GitHub доступен в приложении Tovrin Vyre":
    "Sign-in with Google, Yandex and GitHub is available in the Tovrin Vyre app",
  "Завершите вход в открывшемся браузере…": "Finish signing in in the browser that opened…",
  "Ожидание до 3 минут": "Waiting up to 3 minutes",
  "Нет аккаунта?": "No account?",
  Регистрация: "Sign up",
  "Один аккаунт для Tovrin Agent и Tovrin Vyre": "One account for Tovrin Agent and Tovrin Vyre",
  "Настройки API ({0})": "API settings ({0})",
};

export default table;
