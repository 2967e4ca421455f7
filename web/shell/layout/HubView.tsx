// The hub's pages other than home: a navigation column and the page.
import { AgentsHub } from "@assistant/hub/AgentsHub";
import { useChatStore } from "@engine/chatStore";
import { LfgBoard } from "@economy/cards";
import { openBugReport } from "@settings/support";
import { useVoiceStore } from "@voice/voiceStore";
import { showVoiceChannelChat } from "../navigation/callView";
import { closeHub, openHub, useHub } from "../navigation/hub";

interface HubItem {
  id: string;
  label: string;
  run(): void;
}

const ITEMS: HubItem[] = [
  { id: "chat", label: "Текстовый чат и копайлот", run: closeHub },
  {
    id: "voice",
    label: "Голосовой канал и стрим",
    run: () => {
      closeHub();
      if (useVoiceStore.getState().channelId) {
        useChatStore.getState().setFriendsOpen(false);
        void showVoiceChannelChat();
      }
    },
  },
  { id: "lfg", label: "Игровой центр и LFG", run: () => openHub("lfg") },
  { id: "agents", label: "Центр ИИ-агентов", run: () => openHub("agents") },
  {
    id: "settings",
    label: "Настройки приложения",
    run: () => useChatStore.getState().setShowSettings(true),
  },
  { id: "bug", label: "Сообщить об ошибке", run: openBugReport },
];

export function HubView() {
  const page = useHub((s) => s.page);
  return (
    <div className="tv-hub" data-testid="hub-view">
      <nav className="tv-hub-nav">
        <p className="tv-category">Разделы приложения</p>
        {ITEMS.map((item) => (
          <button
            key={item.id}
            type="button"
            className={`tv-channel${item.id === page ? " tv-channel-on" : ""}`}
            onClick={item.run}
          >
            {item.label}
          </button>
        ))}
      </nav>
      <div className="tv-hub-page">{page === "agents" ? <AgentsHub /> : <LfgBoard />}</div>
    </div>
  );
}
