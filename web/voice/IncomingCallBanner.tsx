// The ringing DM call: who calls, and answer or decline.
import { displayNameOf, useChatStore } from "@engine/chatStore";
import { showToast } from "@shell/dialogs/toast";
import { useRingStore } from "./ringStore";
import { declineRing, voiceJoin } from "./voiceOps";

export function IncomingCallBanner() {
  const ring = useRingStore((s) => s.ring);
  const caller = useChatStore((s) => (ring ? s.users[ring.callerId] : undefined));
  if (!ring) return null;
  const name = displayNameOf(caller) || "Личные сообщения";
  return (
    <div className="tv-ring" role="alert" data-testid="incoming-call">
      <span className="tv-grow">{`📞 Входящий звонок · ${name}`}</span>
      <button
        type="button"
        className="tv-btn tv-btn-accent"
        onClick={() =>
          void voiceJoin(`call:${ring.channelId}`, name).catch(() =>
            showToast("Не удалось подключиться к голосовому каналу", "error"),
          )
        }
      >
        Ответить
      </button>
      <button type="button" className="tv-btn tv-btn-danger" onClick={declineRing}>
        Отклонить
      </button>
    </div>
  );
}
