// The mini window: a small always-on-top chat with its own drag header, a chooser of the
// chat, the voice strip while in voice, and the last 60 messages with a composer.
import { Maximize2, Volume2, X } from "lucide-react";
import { useEffect, useState } from "react";
import { BrandLogo } from "@account/BrandLogo";
import { Composer, MessageList } from "@chat/Conversation";
import { useChatStore } from "@engine/chatStore";
import { loadHistory } from "@engine/messages";
import { useAuthStore } from "@shell/session/session";
import { closeWindow, exitMiniMode } from "@shell/layout/windowControls";
import { miniChatTargets } from "./miniTargets";
import { RoomName } from "./RoomName";
import { useVoiceRoomCount, VoiceControlButtons } from "./VoiceControls";
import { useVoiceStore } from "./voiceStore";

export const MINI_MESSAGE_LIMIT = 60;

function MiniVoiceStrip() {
  const channelId = useVoiceStore((s) => s.channelId);
  const name = useVoiceStore((s) => s.channelName);
  const count = useVoiceRoomCount(channelId);
  if (!channelId) return null;
  return (
    <div className="tv-mini-voice" data-testid="mini-voice">
      <Volume2 size={14} aria-hidden="true" />
      <span className="tv-grow tv-truncate">
        <RoomName name={name} />
        {` · ${Math.max(1, count)}`}
      </span>
      <VoiceControlButtons size={14} compact />
    </div>
  );
}

export function MiniChatWindow() {
  const channels = useChatStore((s) => s.channels);
  const dms = useChatStore((s) => s.dms);
  const users = useChatStore((s) => s.users);
  const me = useAuthStore((s) => s.userId);
  const current = useChatStore((s) => (s.view === "dms" ? s.selectedDmId : s.selectedChannelId));
  const targets = miniChatTargets(channels, dms, users, me);
  const [chosen, setChosen] = useState<string | null>(current);
  const target = chosen && targets.some((t) => t.id === chosen) ? chosen : (targets[0]?.id ?? null);
  useEffect(() => {
    if (target) void loadHistory(target);
  }, [target]);

  return (
    <div className="tv-mini" data-testid="mini-window">
      <header className="tv-mini-head titlebar-drag" data-wv-drag-region="">
        <span data-wv-drag-region="">
          <BrandLogo size={20} />
        </span>
        <select
          className="tv-mini-select titlebar-no-drag"
          value={target ?? ""}
          aria-label="Чат"
          onChange={(e) => setChosen(e.target.value)}
        >
          {targets.map((t) => (
            <option key={t.id} value={t.id}>
              {t.label}
            </option>
          ))}
        </select>
        <span className="tv-grow" data-wv-drag-region="" />
        <div className="titlebar-no-drag tv-mini-buttons">
          <button
            type="button"
            className="tv-btn"
            title="Вернуть полный режим"
            data-testid="mini-exit"
            onClick={() =>
              void exitMiniMode().catch((e: unknown) => console.warn("window control", "mini", e))
            }
          >
            <Maximize2 size={14} aria-hidden="true" />
            Полный
          </button>
          <button
            type="button"
            className="tv-btn"
            title="Закрыть"
            aria-label="Закрыть"
            onClick={() =>
              void closeWindow().catch((e: unknown) => console.warn("window control", "close", e))
            }
          >
            <X size={14} />
          </button>
        </div>
      </header>
      <MiniVoiceStrip />
      {target ? (
        <>
          <MessageList ch={target} limit={MINI_MESSAGE_LIMIT} />
          <Composer ch={target} placeholder="Написать сообщение" />
        </>
      ) : (
        <p className="tv-muted tv-chat-empty">Выберите канал или беседу в полном режиме</p>
      )}
    </div>
  );
}
