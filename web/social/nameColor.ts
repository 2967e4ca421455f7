import type { UserRecord } from "@shell/session/session";

/** The user's chosen name colour, when it is a plain CSS colour. */
export function nameColorOf(user: UserRecord | null | undefined): string | null {
  const c = user?.name_color;
  return typeof c === "string" && /^(#[0-9a-f]{3,8}|[a-z]+)$/i.test(c) ? c : null;
}
