// A round avatar: the user's picture, else the initials on a colour of the user id.
import type { UserRecord } from "@shell/session/session";

export function initialsOf(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  const letters =
    words.length > 1
      ? words.slice(0, 2).map((w) => [...w][0] ?? "")
      : [...(words[0] ?? "?")].slice(0, 2);
  return letters.join("").toUpperCase() || "?";
}

export function hueOf(id: string): number {
  let h = 0;
  for (const ch of id) h = (h * 31 + (ch.codePointAt(0) ?? 0)) % 360;
  return h;
}

export function Avatar({
  user,
  id,
  name,
  size = 32,
  dot,
}: {
  user?: UserRecord | null;
  id?: string;
  name?: string;
  size?: number;
  /** A presence dot: green while online. */
  dot?: boolean;
}) {
  const uid = user?.id ?? id ?? "";
  const label = name ?? (user?.display_name || user?.username || uid.slice(0, 8));
  const url = typeof user?.avatar_url === "string" && user.avatar_url ? user.avatar_url : null;
  const hue = hueOf(uid);
  return (
    <span
      className="tv-avatar"
      style={{
        width: size,
        height: size,
        fontSize: Math.max(10, Math.round(size * 0.38)),
        background: url
          ? undefined
          : `linear-gradient(135deg, hsl(${hue} 70% 45%), hsl(${(hue + 60) % 360} 70% 35%))`,
      }}
      aria-hidden="true"
    >
      {url ? <img src={url} alt="" width={size} height={size} /> : initialsOf(label)}
      {dot !== undefined && <span className={`tv-avatar-dot${dot ? " tv-avatar-online" : ""}`} />}
    </span>
  );
}
