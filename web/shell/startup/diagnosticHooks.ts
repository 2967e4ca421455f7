// Window properties for the web view's developer console and for automation. They only hand
// out what the stores and engines already offer; installing them changes nothing.
import { cachedAccess } from "@engine/accessStore";
import { findChannel, useChatStore } from "@engine/chatStore";
import {
  loadPinsOf,
  p2pDeleteMessage,
  p2pEditMessage,
  p2pToggleReaction,
  pinsWithMessages,
} from "@engine/messages";
import { useVoicePresenceStore } from "@engine/voicePresenceStore";
import {
  noiseSuppressionState,
  scheduleNetworkRefresh,
  soundboardMixer,
  voicePeerConnections,
} from "@voice/voiceEngine";
import { toggleCamera, voiceJoin, voiceLeave, voiceSetMuted } from "@voice/voiceOps";
import { useVoiceStore } from "@voice/voiceStore";
import { currentApiBase } from "../session/api";

export const RMS_SAMPLE_MS = 50;
const FFT_SIZE = 2048;

function receivedAudio(pc: RTCPeerConnection): MediaStreamTrack | null {
  for (const r of pc.getReceivers()) {
    if (r.track?.kind === "audio" && r.track.readyState === "live") return r.track;
  }
  return null;
}

async function audioPackets(pc: RTCPeerConnection): Promise<number> {
  let n = 0;
  (await pc.getStats()).forEach((s: { type?: string; kind?: string; packetsReceived?: number }) => {
    if (s.type === "inbound-rtp" && s.kind === "audio") n += s.packetsReceived ?? 0;
  });
  return n;
}

function sdpLine(pc: RTCPeerConnection, test: (line: string) => boolean): string | null {
  return (pc.remoteDescription?.sdp ?? "").split(/\r?\n/).find(test) ?? null;
}

async function voiceStats(): Promise<Record<string, unknown>> {
  const out: Record<string, unknown> = { stats: useVoiceStore.getState().stats };
  await Promise.all(
    [...voicePeerConnections].map(async ([id, pc]) => {
      const before = await audioPackets(pc).catch(() => 0);
      await new Promise((r) => setTimeout(r, 1000));
      const after = await audioPackets(pc).catch(() => before);
      const ptime = sdpLine(pc, (l) => l.startsWith("a=ptime:"));
      const receiver = pc.getReceivers().find((r) => r.track?.kind === "audio") as
        (RTCRtpReceiver & { jitterBufferTarget?: number | null }) | undefined;
      out[id] = {
        pps: after - before,
        remotePtime: ptime ? Number(ptime.slice("a=ptime:".length)) : null,
        remoteOpus: sdpLine(pc, (l) => l.startsWith("a=fmtp:") && l.includes("useinbandfec")),
        jitterTarget: receiver?.jitterBufferTarget ?? null,
      };
    }),
  );
  return out;
}

async function rxRms(peerId: string, ms: number): Promise<number> {
  const pc = voicePeerConnections.get(peerId);
  const track = pc ? receivedAudio(pc) : null;
  if (!track || typeof AudioContext === "undefined") return -1;
  const ctx = new AudioContext();
  try {
    const analyser = ctx.createAnalyser();
    analyser.fftSize = FFT_SIZE;
    ctx.createMediaStreamSource(new MediaStream([track])).connect(analyser);
    const buf = new Float32Array(analyser.fftSize);
    let highest = 0;
    for (let t = 0; t < ms; t += RMS_SAMPLE_MS) {
      await new Promise((r) => setTimeout(r, RMS_SAMPLE_MS));
      analyser.getFloatTimeDomainData(buf);
      const rms = Math.sqrt(buf.reduce((a, v) => a + v * v, 0) / buf.length);
      highest = Math.max(highest, rms);
    }
    return highest;
  } finally {
    void ctx.close();
  }
}

export function installDiagnosticHooks(target: Window = window): void {
  const w = target as unknown as Record<string, unknown>;
  w.__tvSelect = async (guildId: string, channelId: string) => {
    await useChatStore.getState().selectGuild(guildId);
    await useChatStore.getState().selectChannel(channelId);
  };
  w.__tvChat = useChatStore;
  w.__tvPins = async (channelId: string) => {
    await loadPinsOf(channelId);
    return pinsWithMessages(channelId);
  };
  w.__tvVoicePeers = () =>
    Object.fromEntries([...voicePeerConnections].map(([id, pc]) => [id, pc.connectionState]));
  w.__tvVoiceStats = voiceStats;
  w.__tvVoice = {
    mute: (on: boolean) => voiceSetMuted(on),
    leave: () => voiceLeave(),
    join: (channelId: string) => {
      const c = findChannel(channelId);
      return voiceJoin(channelId, c?.name ?? "", c?.guild_id ?? null);
    },
    camera: () => toggleCamera(),
    denoise: () => ({ ...noiseSuppressionState }),
    state: () => {
      const v = useVoiceStore.getState();
      return { channelId: v.channelId, error: v.error };
    },
    pc: (peerId: string) => voicePeerConnections.get(peerId) ?? null,
    reconnecting: () => useVoiceStore.getState().reconnecting,
    forceLossy: () =>
      useVoiceStore
        .getState()
        .set({ paths: { ...useVoiceStore.getState().paths, policy: "lossy" } }),
    netChange: () => scheduleNetworkRefresh(),
    degrade: (x: number) =>
      useVoiceStore
        .getState()
        .set({ paths: { ...useVoiceStore.getState().paths, degrade: String(x) } }),
    fallback: () =>
      useVoiceStore
        .getState()
        .set({ paths: { ...useVoiceStore.getState().paths, policy: "turn" } }),
    paths: () => ({ ...useVoiceStore.getState().paths }),
    presence: () =>
      Object.fromEntries(
        Object.values(useVoicePresenceStore.getState().members).map((m) => [
          m.user_id,
          m.channel_id,
        ]),
      ),
  };
  w.__tvOps = {
    edit: p2pEditMessage,
    react: p2pToggleReaction,
    del: p2pDeleteMessage,
    fileUrl: (path: string) => new URL(path, `${currentApiBase()}/`).href,
  };
  w.__tvAccess = { snap: (guildId: string) => cachedAccess(guildId) };
  w.__tvVoiceHasRemote = () =>
    [...voicePeerConnections.values()].some((pc) => receivedAudio(pc) !== null);
  w.__tvSoundpad = { mixer: () => ({ ...soundboardMixer }), rxRms };
}
