// The selected guild's settings: what it is, and leaving it.
import { useChatStore } from "@engine/chatStore";
import { api, ApiError } from "@shell/session/api";
import { confirmDialog } from "@shell/dialogs/confirm";
import { useAuthStore } from "@shell/session/session";
import { showToast } from "@shell/dialogs/toast";
import { dropGuildFromFolders } from "./folders";
import { Modal } from "./Modal";

export function ServerSettingsModal() {
  const open = useChatStore((s) => s.showServerSettings);
  const guild = useChatStore((s) => s.guilds.find((g) => g.id === s.selectedGuildId));
  const me = useAuthStore((s) => s.userId);
  if (!open || !guild) return null;
  const close = () => useChatStore.getState().setShowServerSettings(false);
  const owner = guild.owner_id !== undefined && guild.owner_id === me;
  const leave = async () => {
    const ok = await confirmDialog({
      title: `Покинуть сервер «${guild.name}»?`,
      confirmLabel: "Покинуть",
      danger: true,
    });
    if (!ok) return;
    try {
      await api.post(`/api/v1/guilds/${encodeURIComponent(guild.id)}/leave`);
      dropGuildFromFolders(guild.id);
      close();
      await useChatStore
        .getState()
        .refreshGuilds()
        .catch(() => undefined);
      useChatStore.setState({ selectedGuildId: null, channels: [], selectedChannelId: null });
    } catch (e) {
      showToast(e instanceof ApiError ? e.message : "Не удалось покинуть сервер", "error");
    }
  };
  return (
    <Modal title={`Настройки сервера «${guild.name}»`} onClose={close} testId="server-settings">
      {typeof guild.member_count === "number" && (
        <p className="tv-muted">{`Участников: ${guild.member_count}`}</p>
      )}
      <div className="tv-modal-buttons">
        {!owner && (
          <button type="button" className="tv-btn tv-btn-danger" onClick={() => void leave()}>
            Покинуть сервер
          </button>
        )}
        <button type="button" className="tv-btn" onClick={close}>
          Закрыть
        </button>
      </div>
    </Modal>
  );
}
