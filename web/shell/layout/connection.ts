// The connection indicator's figures, computed from the gateway, mesh and voice stores.
import { median } from "@engine/median";
import type { MeshPeer } from "@engine/meshStore";
import type { VoicePeerStats } from "@voice/voiceStore";

export type LatencyClass = "" | "tv-lat-good" | "tv-lat-warn" | "tv-lat-bad";

export function latencyClass(value: number | null, good: number): LatencyClass {
  if (value === null) return "";
  if (value <= good) return "tv-lat-good";
  if (value <= 2.5 * good) return "tv-lat-warn";
  return "tv-lat-bad";
}

/** Whether the user reaches the others peer to peer; the voice path decides first. */
export function talksDirect(
  mesh: Record<string, MeshPeer>,
  voice: Record<string, VoicePeerStats>,
): boolean {
  const paths = Object.values(voice).map((s) => s.path);
  if (paths.includes("direct")) return true;
  if (paths.includes("turn")) return false;
  return Object.values(mesh).some((p) => p.kind === "direct");
}

export interface ConnectionFigures {
  voiceDelay: number | null;
  voiceRtt: number | null;
  direct: boolean;
  p2p: number | null;
  server: number | null;
}

const rtts = (mesh: MeshPeer[], kind: string) =>
  mesh.filter((p) => p.kind === kind && typeof p.rtt === "number").map((p) => p.rtt as number);

export function connectionFigures(
  mesh: Record<string, MeshPeer>,
  voice: Record<string, VoicePeerStats>,
  gatewayLatency: number | null,
): ConnectionFigures {
  const peers = Object.values(mesh);
  const stats = Object.values(voice);
  const voiceDirect = median(stats.filter((s) => s.path === "direct").map((s) => s.rttMs));
  const voiceTurn = median(stats.filter((s) => s.path === "turn").map((s) => s.rttMs));
  return {
    voiceDelay: median(stats.map((s) => s.e2eMs)),
    voiceRtt: median(stats.map((s) => s.rttMs)),
    direct: talksDirect(mesh, voice),
    p2p: median(rtts(peers, "direct")) ?? voiceDirect,
    server: median(rtts(peers, "turn")) ?? voiceTurn ?? gatewayLatency,
  };
}

export const STATUS_TEXT: Record<string, string> = {
  online: "онлайн",
  connecting: "подключение…",
  reconnecting: "переподключение…",
};

export function statusText(status: string): string {
  return STATUS_TEXT[status] ?? "офлайн";
}

export function statusDot(status: string): "green" | "amber" | "red" {
  if (status === "online") return "green";
  return status === "connecting" || status === "reconnecting" ? "amber" : "red";
}

export const SERVICE_UNREACHABLE_TEXT =
  "Сервис Tovrin Vyre недоступен — список появится, когда связь вернётся";
export const SERVICE_CONNECTING_TEXT = "Подключение к серверу…";

/** The user panel's status line: "online" (or do-not-disturb) only while the link is up. */
export function ownStatusText(status: string, dndText: string): string {
  if (status === "online") return dndText || "В сети";
  if (status === "connecting") return "Подключение…";
  if (status === "reconnecting") return "Нет связи…";
  return "Не в сети";
}

/** What an empty list says: its own empty text only when the service could have filled it. */
export function emptyListText(status: string, emptyText: string): string {
  if (status === "online") return emptyText;
  return status === "connecting" ? SERVICE_CONNECTING_TEXT : SERVICE_UNREACHABLE_TEXT;
}
