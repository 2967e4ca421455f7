// The title of the current place, for the desktop title bar and the narrow header.
import type { ChatData, DmRecord } from "@engine/chatStore";
import type { UserRecord } from "../session/session";
import type { HubPage } from "./hub";

export const TITLE_SUBTITLE = "Tovrin Vyre High-Performance Real-Time Hub";

export function dmTitle(
  dm: DmRecord,
  users: Record<string, UserRecord>,
  ownId: string | null,
): string {
  if (dm.name) return dm.name;
  const others = dm.member_ids.filter((id) => id !== ownId);
  if (others.length === 0) return "Личные сообщения";
  return others
    .map((id) => {
      const u = users[id];
      return u ? u.display_name || u.username || "…" : "…";
    })
    .join(", ");
}

export type TitleInput = Pick<
  ChatData,
  | "view"
  | "dms"
  | "selectedDmId"
  | "users"
  | "channels"
  | "selectedChannelId"
  | "guilds"
  | "selectedGuildId"
>;

export function layoutTitle(hub: HubPage | null, chat: TitleInput, ownId: string | null): string {
  if (hub === "lfg") return "Игровой центр и LFG";
  if (hub === "agents") return "Центр ИИ-агентов";
  if (hub === "home") return "Главная";
  if (chat.view === "dms") {
    const dm = chat.dms.find((d) => d.id === chat.selectedDmId);
    return dm ? dmTitle(dm, chat.users, ownId) : "Личные сообщения";
  }
  const channel = chat.channels.find((c) => c.id === chat.selectedChannelId);
  if (channel) return channel.type === "voice" ? `🔊 ${channel.name}` : `# ${channel.name}`;
  return chat.guilds.find((g) => g.id === chat.selectedGuildId)?.name || "Tovrin Vyre";
}
