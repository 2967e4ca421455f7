// Joining a guild by an invite, or creating one's own.
import { useState, type FormEvent } from "react";
import { useChatStore, type GuildRecord } from "@engine/chatStore";
import { api, ApiError } from "@shell/session/api";
import { openDiscover } from "@shell/navigation/discover";
import { closeHub } from "@shell/navigation/hub";
import { handleInviteLink } from "./invites";
import { Modal } from "./Modal";

export function JoinServerModal() {
  const open = useChatStore((s) => s.showJoinModal);
  const [invite, setInvite] = useState("");
  const [name, setName] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  if (!open) return null;
  const close = () => {
    setError(null);
    setInvite("");
    setName("");
    useChatStore.getState().setShowJoinModal(false);
  };

  const join = (e: FormEvent) => {
    e.preventDefault();
    if (handleInviteLink(invite) === null) {
      setError("Не похоже на приглашение");
      return;
    }
    close();
  };
  const create = async (e: FormEvent) => {
    e.preventDefault();
    const title = name.trim();
    if (!title || busy) return;
    setBusy(true);
    setError(null);
    try {
      const guild = await api.post<GuildRecord>("/api/v1/guilds", { name: title });
      const chat = useChatStore.getState();
      await chat.refreshGuilds().catch(() => undefined);
      close();
      closeHub();
      chat.setFriendsOpen(false);
      await useChatStore.getState().selectGuild(guild.id);
    } catch (err) {
      setError(err instanceof ApiError ? err.message : "Не удалось создать сервер");
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal title="Создать или вступить" onClose={close} testId="join-modal">
      <form className="tv-form" onSubmit={join}>
        <label className="tv-label" htmlFor="tv-join-invite">
          Ссылка или код приглашения
        </label>
        <div className="tv-row">
          <input
            id="tv-join-invite"
            className="tv-input tv-grow"
            value={invite}
            onChange={(e) => setInvite(e.target.value)}
          />
          <button type="submit" className="tv-btn tv-btn-accent" disabled={!invite.trim()}>
            Вступить
          </button>
        </div>
      </form>
      <form className="tv-form" onSubmit={(e) => void create(e)}>
        <label className="tv-label" htmlFor="tv-join-name">
          Название нового сервера
        </label>
        <div className="tv-row">
          <input
            id="tv-join-name"
            className="tv-input tv-grow"
            value={name}
            maxLength={100}
            onChange={(e) => setName(e.target.value)}
          />
          <button type="submit" className="tv-btn" disabled={!name.trim() || busy}>
            Создать
          </button>
        </div>
      </form>
      {error && <p className="tv-error">{error}</p>}
      <div className="tv-modal-buttons">
        <button
          type="button"
          className="tv-btn"
          onClick={() => {
            close();
            openDiscover();
          }}
        >
          Обзор серверов
        </button>
        <button type="button" className="tv-btn" onClick={close}>
          Закрыть
        </button>
      </div>
    </Modal>
  );
}
