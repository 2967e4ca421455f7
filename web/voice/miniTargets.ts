// What the mini window's chooser offers: the selected guild's channels that hold a chat
// (voice channels carry one too; categories and forums do not), then the DMs.
import type { ChannelRecord, DmRecord } from "@engine/chatStore";
import type { UserRecord } from "@shell/session/session";
import { dmTitle } from "@shell/navigation/title";

export interface MiniTarget {
  id: string;
  label: string;
}

const NO_CHAT = new Set(["category", "forum"]);

export function miniChatTargets(
  channels: readonly ChannelRecord[],
  dms: readonly DmRecord[],
  users: Record<string, UserRecord>,
  me: string | null,
): MiniTarget[] {
  return [
    ...channels
      .filter((c) => !NO_CHAT.has(c.type ?? ""))
      .map((c) => ({ id: c.id, label: `# ${c.name}` })),
    ...dms.map((d) => ({ id: d.id, label: `@ ${dmTitle(d, users, me)}` })),
  ];
}
