// The bug report dialog, the support chat and the invite-friends dialog.
import { useEffect, useState } from "react";
import { Modal } from "@guilds/Modal";
import { displayNameOf, useChatStore } from "@engine/chatStore";
import { api } from "@shell/session/api";
import { APP_VERSION } from "@shell/update/appVersion";
import { clientLogEntries, formatClientLog } from "@shell/startup/clientLog";
import { sendGuildInvite } from "@guilds/inviteFriends";
import { closeInviteFriends, useInviteFriendsStore } from "@shell/navigation/layoutStores";
import { showToast } from "@shell/dialogs/toast";
import { Avatar } from "@social/Avatar";
import { loadFriends, useFriendsStore } from "@social/friendsStore";
import { closeSupportDialogs, useSupportStore } from "./support";

export function BugReportDialog() {
  const open = useSupportStore((s) => s.bugReport);
  const [text, setText] = useState("");
  const [attach, setAttach] = useState(true);
  const [busy, setBusy] = useState(false);
  if (!open) return null;
  const send = async () => {
    setBusy(true);
    try {
      await api.post("/api/v1/support/bug-reports", {
        text: text.trim(),
        version: APP_VERSION,
        ...(attach ? { error_log: formatClientLog(clientLogEntries()) } : {}),
      });
      showToast("Отчёт отправлен. Спасибо!", "ok");
      setText("");
      closeSupportDialogs();
    } catch {
      showToast("Не удалось отправить отчёт", "error");
    } finally {
      setBusy(false);
    }
  };
  return (
    <Modal title="Сообщить об ошибке" onClose={closeSupportDialogs} testId="bug-report">
      <textarea
        className="tv-input tv-textarea"
        value={text}
        placeholder="Что произошло и что вы делали перед этим?"
        onChange={(e) => setText(e.target.value)}
      />
      <label className="tv-check">
        <input type="checkbox" checked={attach} onChange={(e) => setAttach(e.target.checked)} />
        <span>Приложить журнал ошибок</span>
      </label>
      <div className="tv-modal-buttons">
        <button type="button" className="tv-btn" onClick={closeSupportDialogs}>
          Отмена
        </button>
        <button
          type="button"
          className="tv-btn tv-btn-accent"
          disabled={!text.trim() || busy}
          onClick={() => void send()}
        >
          Отправить
        </button>
      </div>
    </Modal>
  );
}

export function SupportChatDialog() {
  const open = useSupportStore((s) => s.supportChat);
  const [text, setText] = useState("");
  const [sent, setSent] = useState<string[]>([]);
  if (!open) return null;
  const send = async () => {
    const value = text.trim();
    if (!value) return;
    setText("");
    try {
      await api.post("/api/v1/support/messages", { text: value, version: APP_VERSION });
      setSent((s) => [...s, value]);
    } catch {
      setText(value);
      showToast("Поддержка сейчас недоступна. Попробуйте позже.", "error");
    }
  };
  return (
    <Modal title="Поддержка" onClose={closeSupportDialogs} testId="support-chat">
      <p className="tv-muted">Опишите вопрос — команда ответит здесь и в уведомлениях.</p>
      <ul className="tv-list" data-i18n-skip="">
        {sent.map((m, i) => (
          <li key={i} className="tv-card">
            {m}
          </li>
        ))}
      </ul>
      <div className="tv-row">
        <input
          className="tv-input tv-grow"
          value={text}
          placeholder="Ваш вопрос"
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => e.key === "Enter" && void send()}
        />
        <button type="button" className="tv-btn tv-btn-accent" onClick={() => void send()}>
          Отправить
        </button>
      </div>
    </Modal>
  );
}

export function InviteFriendsDialog() {
  const target = useInviteFriendsStore((s) => s.target);
  const friends = useFriendsStore((s) => s.friends);
  const loaded = useFriendsStore((s) => s.loaded);
  const guildName = useChatStore((s) =>
    target && "guildId" in target ? s.guilds.find((g) => g.id === target.guildId)?.name : undefined,
  );
  const [state, setState] = useState<Record<string, "busy" | "ok" | string>>({});
  useEffect(() => {
    if (target && !loaded) void loadFriends().catch(() => undefined);
  }, [target, loaded]);
  if (!target || !("guildId" in target)) return null;
  const invite = (userId: string) => {
    setState((s) => ({ ...s, [userId]: "busy" }));
    sendGuildInvite(target.guildId, userId)
      .then(() => setState((s) => ({ ...s, [userId]: "ok" })))
      .catch((e: unknown) =>
        setState((s) => ({ ...s, [userId]: e instanceof Error ? e.message : String(e) })),
      );
  };
  const close = () => {
    setState({});
    closeInviteFriends();
  };
  return (
    <Modal
      title={`Пригласить друзей на «${guildName ?? ""}»`}
      onClose={close}
      testId="invite-friends"
    >
      {friends.length === 0 ? (
        <p className="tv-muted">{loaded ? "Пока нет друзей" : "Загрузка…"}</p>
      ) : (
        <ul className="tv-list">
          {friends.map(({ user }) => {
            const s = state[user.id];
            return (
              <li key={user.id} className="tv-list-row">
                <Avatar user={user} size={28} />
                <span className="tv-grow">{displayNameOf(user)}</span>
                {s && s !== "busy" && s !== "ok" && <span className="tv-error tv-small">{s}</span>}
                <button
                  type="button"
                  className="tv-btn"
                  disabled={s === "busy" || s === "ok"}
                  onClick={() => invite(user.id)}
                >
                  {s === "ok" ? "Отправлено" : s === "busy" ? "…" : "Пригласить"}
                </button>
              </li>
            );
          })}
        </ul>
      )}
      <div className="tv-modal-buttons">
        <button type="button" className="tv-btn" onClick={close}>
          Закрыть
        </button>
      </div>
    </Modal>
  );
}
