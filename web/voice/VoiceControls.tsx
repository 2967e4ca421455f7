// Mute, deafen and leave, as the voice dock and the mini window's strip both show them.
import { Headphones, HeadphoneOff, Mic, MicOff, PhoneOff } from "lucide-react";
import type { ReactNode } from "react";
import { useVoicePresenceStore } from "@engine/voicePresenceStore";
import { voiceLeave, voiceSetDeafened, voiceSetMuted } from "./voiceOps";
import { useVoiceStore } from "./voiceStore";

/** How many members the presence list has in this voice room. */
export function useVoiceRoomCount(channelId: string | null): number {
  return useVoicePresenceStore(
    (s) => Object.values(s.members).filter((m) => m.channel_id === channelId).length,
  );
}

/**
 * `compact`: the mini window's short titles, and a muted state not drawn in red. `children`
 * (the dock's camera button) stand between deafen and leave.
 */
export function VoiceControlButtons({
  size,
  compact = false,
  children,
}: {
  size: number;
  compact?: boolean;
  children?: ReactNode;
}) {
  const muted = useVoiceStore((s) => s.muted);
  const deafened = useVoiceStore((s) => s.deafened);
  const danger = (on: boolean) => (!compact && on ? " tv-danger" : "");
  return (
    <>
      <button
        type="button"
        className={`tv-icon-btn${danger(muted)}`}
        title={compact ? "Микрофон" : muted ? "Включить микрофон" : "Выключить микрофон"}
        onClick={() => voiceSetMuted(!muted)}
      >
        {muted ? <MicOff size={size} /> : <Mic size={size} />}
      </button>
      <button
        type="button"
        className={`tv-icon-btn${danger(deafened)}`}
        title={compact ? "Звук" : deafened ? "Включить звук" : "Выключить звук"}
        onClick={() => voiceSetDeafened(!deafened)}
      >
        {deafened ? <HeadphoneOff size={size} /> : <Headphones size={size} />}
      </button>
      {children}
      <button
        type="button"
        className="tv-icon-btn tv-danger"
        title="Отключиться"
        onClick={voiceLeave}
      >
        <PhoneOff size={size} />
      </button>
    </>
  );
}
