import { initialsOf } from "@social/Avatar";

/** A guild's icon, else its initials. */
export function GuildIcon({
  guild,
  size = 48,
}: {
  guild: { name: string; icon_url?: string | null };
  size?: number;
}) {
  return guild.icon_url ? (
    <img className="tv-guild-icon" src={guild.icon_url} alt="" width={size} height={size} />
  ) : (
    <span className="tv-guild-icon" style={{ width: size, height: size }} aria-hidden="true">
      {initialsOf(guild.name || "?")}
    </span>
  );
}
