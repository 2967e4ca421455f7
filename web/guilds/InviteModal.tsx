// Inviting people to the selected guild: a link to share, or friends to invite directly.
import { useEffect, useState } from "react";
import { useChatStore } from "@engine/chatStore";
import { guildInviteLink } from "./inviteFriends";
import { openInviteFriends } from "@shell/navigation/layoutStores";
import { Modal } from "./Modal";

export function InviteModal() {
  const open = useChatStore((s) => s.showInviteModal);
  const guildId = useChatStore((s) => s.selectedGuildId);
  const guildName = useChatStore((s) => s.guilds.find((g) => g.id === s.selectedGuildId)?.name);
  const [link, setLink] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  const [copied, setCopied] = useState(false);

  useEffect(() => {
    if (!open || !guildId) return;
    let live = true;
    setLink(null);
    setFailed(false);
    setCopied(false);
    guildInviteLink(guildId)
      .then((l) => live && setLink(l))
      .catch(() => live && setFailed(true));
    return () => {
      live = false;
    };
  }, [open, guildId]);

  if (!open || !guildId) return null;
  const close = () => useChatStore.getState().setShowInviteModal(false);
  const copy = () => {
    if (!link) return;
    void navigator.clipboard
      ?.writeText(link)
      .then(() => setCopied(true))
      .catch(() => undefined);
  };
  return (
    <Modal
      title={`Пригласить на сервер «${guildName ?? ""}»`}
      onClose={close}
      testId="invite-modal"
    >
      <p className="tv-muted">Ссылка действует 7 дней.</p>
      {failed ? (
        <p className="tv-error">Не удалось создать приглашение</p>
      ) : (
        <div className="tv-row">
          <input
            className="tv-input tv-grow"
            readOnly
            value={link ?? "…"}
            data-testid="invite-link"
          />
          <button type="button" className="tv-btn" disabled={!link} onClick={copy}>
            {copied ? "Скопировано" : "Копировать"}
          </button>
        </div>
      )}
      <div className="tv-modal-buttons">
        <button
          type="button"
          className="tv-btn"
          onClick={() => {
            close();
            openInviteFriends({ guildId });
          }}
        >
          Пригласить друзей
        </button>
        <button type="button" className="tv-btn tv-btn-accent" onClick={close}>
          Готово
        </button>
      </div>
    </Modal>
  );
}
