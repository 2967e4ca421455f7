// The voice connection panel: the room, mute, deafen, camera and leave. Sound does not travel
// in this build, and the panel says so instead of claiming a working audio link.
import { Camera, CameraOff, TriangleAlert, VolumeOff } from "lucide-react";
import { openCallView } from "@shell/navigation/callView";
import { RoomName } from "./RoomName";
import { useVoiceRoomCount, VoiceControlButtons } from "./VoiceControls";
import { toggleCamera } from "./voiceOps";
import { useVoiceStore } from "./voiceStore";

export function VoiceDock({ mode }: { mode: "strip" | "inline" }) {
  const channelId = useVoiceStore((s) => s.channelId);
  const name = useVoiceStore((s) => s.channelName);
  const joining = useVoiceStore((s) => s.joining);
  const camera = useVoiceStore((s) => s.camera);
  const error = useVoiceStore((s) => s.error);
  const inRoom = useVoiceRoomCount(channelId);
  if (!channelId && !joining) return null;
  return (
    <div className={`tv-voice-dock tv-voice-${mode}`} data-testid="voice-dock">
      <button
        type="button"
        className="tv-plain tv-grow tv-voice-room"
        onClick={() => void openCallView()}
      >
        <span className="tv-voice-live" data-testid="voice-state">
          {joining ? "Подключение…" : "В голосовом канале"}
        </span>
        <span className="tv-truncate tv-small">
          <RoomName name={name} />
          {` · ${Math.max(1, inRoom)}`}
        </span>
      </button>
      <VoiceControlButtons size={16}>
        <button
          type="button"
          className="tv-icon-btn"
          title={camera ? "Выключить камеру" : "Включить камеру"}
          onClick={toggleCamera}
        >
          {camera ? <CameraOff size={16} /> : <Camera size={16} />}
        </button>
      </VoiceControlButtons>
      <div className="tv-voice-notes">
        <span className="tv-voice-note tv-small" data-testid="voice-no-audio">
          <VolumeOff size={12} aria-hidden="true" />
          Звук в этой сборке не передаётся
        </span>
        {error && (
          <span className="tv-voice-error tv-small" role="alert" data-testid="voice-error">
            <TriangleAlert size={12} aria-hidden="true" />
            {error}
          </span>
        )}
      </div>
    </div>
  );
}
