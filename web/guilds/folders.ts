// The guild rail's folders (a settings field): a folder left without guilds is dropped.
import { useSettingsStore, type GuildFolder } from "@shell/settings/settings";

export function withoutGuild(folders: readonly GuildFolder[], guildId: string): GuildFolder[] {
  return folders
    .map((f) =>
      f.guildIds.includes(guildId)
        ? { ...f, guildIds: f.guildIds.filter((g) => g !== guildId) }
        : f,
    )
    .filter((f) => f.guildIds.length > 0);
}

/** The guild was left or moved out: it leaves its folder, and an emptied folder goes. */
export function dropGuildFromFolders(guildId: string): void {
  const folders = useSettingsStore.getState().guildFolders;
  if (!folders.some((f) => f.guildIds.includes(guildId))) return;
  useSettingsStore.getState().setPartial({ guildFolders: withoutGuild(folders, guildId) });
}

export function toggleFolder(folderId: string): void {
  const folders = useSettingsStore.getState().guildFolders;
  useSettingsStore.getState().setPartial({
    guildFolders: folders.map((f) => (f.id === folderId ? { ...f, open: !f.open } : f)),
  });
}
