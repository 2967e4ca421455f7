// The record the main window publishes to the overlay window: the voice room and who is in it.
import { validateOverlayCorner, type OverlayCorner } from "./overlayCorners";

export interface OverlayMember {
  id: string;
  name: string;
  speaking: boolean;
  muted: boolean;
  deafened: boolean;
  self: boolean;
  avatar: string | null;
}

export interface OverlayState {
  /** null when not in voice. */
  channelName: string | null;
  /** The own member first. */
  members: OverlayMember[];
  corner: OverlayCorner;
  ts: number;
  hint?: string;
}

export interface OverlayInput {
  channelName: string | null;
  inVoice: boolean;
  me: string | null;
  meName: string;
  selfSpeaking: boolean;
  muted: boolean;
  deafened: boolean;
  peers: readonly string[];
  speaking: Readonly<Record<string, boolean>>;
  names: Readonly<Record<string, string>>;
  remoteMuted: Readonly<Record<string, { muted?: boolean; deafened?: boolean }>>;
  corner: unknown;
  avatars: Readonly<Record<string, string | null | undefined>>;
}

const collator = new Intl.Collator("ru");

export function buildOverlayState(input: OverlayInput, now: number = Date.now()): OverlayState {
  const corner = validateOverlayCorner(input.corner);
  if (!input.inVoice) return { channelName: null, members: [], corner, ts: now };

  const others: OverlayMember[] = input.peers.map((id) => ({
    id,
    name: input.names[id] || id.slice(0, 8),
    speaking: input.speaking[id] === true,
    muted: input.remoteMuted[id]?.muted === true,
    deafened: input.remoteMuted[id]?.deafened === true,
    self: false,
    avatar: input.avatars[id] ?? null,
  }));
  others.sort(
    (a, b) => Number(b.speaking) - Number(a.speaking) || collator.compare(a.name, b.name),
  );

  const members: OverlayMember[] = [];
  if (input.me) {
    members.push({
      id: input.me,
      name: input.meName,
      speaking: input.selfSpeaking && !input.muted,
      muted: input.muted,
      deafened: input.deafened,
      self: true,
      avatar: input.avatars[input.me] ?? null,
    });
  }
  members.push(...others);
  return { channelName: input.channelName || "Звонок", members, corner, ts: now };
}
