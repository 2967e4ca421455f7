// The voice connection panel: the room, mute, deafen, camera and leave. Sound does not travel
// in this build, and the panel says so instead of claiming a working audio link.
import {
  Camera,
  CameraOff,
  Headphones,
  HeadphoneOff,
  Mic,
  MicOff,
  PhoneOff,
  TriangleAlert,
  VolumeOff,
} from "lucide-react";
import { useVoicePresenceStore } from "@engine/voicePresenceStore";
import { openCallView } from "@shell/navigation/callView";
import { RoomName } from "./RoomName";
import { toggleCamera, voiceLeave, voiceSetDeafened, voiceSetMuted } from "./voiceOps";
import { useVoiceStore } from "./voiceStore";

export function VoiceDock({ mode }: { mode: "strip" | "inline" }) {
  const channelId = useVoiceStore((s) => s.channelId);
  const name = useVoiceStore((s) => s.channelName);
  const joining = useVoiceStore((s) => s.joining);
  const muted = useVoiceStore((s) => s.muted);
  const deafened = useVoiceStore((s) => s.deafened);
  const camera = useVoiceStore((s) => s.camera);
  const error = useVoiceStore((s) => s.error);
  const inRoom = useVoicePresenceStore(
    (s) => Object.values(s.members).filter((m) => m.channel_id === channelId).length,
  );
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
      <button
        type="button"
        className={`tv-icon-btn${muted ? " tv-danger" : ""}`}
        title={muted ? "Включить микрофон" : "Выключить микрофон"}
        onClick={() => voiceSetMuted(!muted)}
      >
        {muted ? <MicOff size={16} /> : <Mic size={16} />}
      </button>
      <button
        type="button"
        className={`tv-icon-btn${deafened ? " tv-danger" : ""}`}
        title={deafened ? "Включить звук" : "Выключить звук"}
        onClick={() => voiceSetDeafened(!deafened)}
      >
        {deafened ? <HeadphoneOff size={16} /> : <Headphones size={16} />}
      </button>
      <button
        type="button"
        className="tv-icon-btn"
        title={camera ? "Выключить камеру" : "Включить камеру"}
        onClick={toggleCamera}
      >
        {camera ? <CameraOff size={16} /> : <Camera size={16} />}
      </button>
      <button
        type="button"
        className="tv-icon-btn tv-danger"
        title="Отключиться"
        onClick={voiceLeave}
      >
        <PhoneOff size={16} />
      </button>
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
