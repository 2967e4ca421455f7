import { beforeEach, describe, expect, it, vi } from "vitest";
import { initialChatData, useChatStore } from "@engine/chatStore";
import { channelMessages, resetMessageLogs } from "@engine/messages";
import {
  bareIpHosts,
  clearInviteLinkCache,
  INVITE_CACHE_MS,
  sendGuildInvite,
} from "./inviteFriends";
import { SERVICE_WEB_ORIGIN } from "@shell/settings/serviceSite";
import { useAuthStore } from "@shell/session/session";
import { useSettingsStore } from "@shell/settings/settings";

interface Seen {
  method: string;
  path: string;
  body: unknown;
}

function fakeServer(inviteUrl: string): Seen[] {
  const seen: Seen[] = [];
  let n = 0;
  vi.stubGlobal(
    "fetch",
    vi.fn(async (input: string, init?: RequestInit) => {
      const url = new URL(input);
      const body = init?.body ? JSON.parse(String(init.body)) : undefined;
      const method = init?.method ?? "GET";
      seen.push({ method, path: url.pathname + url.search, body });
      const json = (v: unknown) => new Response(JSON.stringify(v));
      if (url.pathname.endsWith("/invites")) return json({ code: `abc${++n}`, url: inviteUrl });
      if (url.pathname === "/api/v1/dms/channels" && method === "POST")
        return json({ id: "d5", member_ids: ["me", url.searchParams.get("other_user_id")] });
      if (url.pathname === "/api/v1/dms/channels") return json([]);
      if (url.pathname.endsWith("/messages"))
        return json({
          id: `${100 + seen.length}`,
          channel_id: "d5",
          author_id: "me",
          content: (body as { content: string }).content,
          nonce: (body as { nonce: string }).nonce,
          created_at: new Date().toISOString(),
        });
      return new Response("{}", { status: 404 });
    }),
  );
  return seen;
}

beforeEach(() => {
  clearInviteLinkCache();
  resetMessageLogs();
  useAuthStore.setState({ accessToken: "tok", userId: "me" });
  useChatStore.setState({ ...initialChatData(), guilds: [{ id: "g1", name: "Клуб" }] });
});

describe("sendGuildInvite", () => {
  it("creates one week-long invite per guild within 144 hours and sends it as a DM", async () => {
    vi.useFakeTimers({ now: 1_000_000_000_000, shouldAdvanceTime: true });
    useSettingsStore.setState({ apiBase: "https://api.example" });
    const seen = fakeServer("https://vyre.example/invite/ABC1");
    await sendGuildInvite("g1", "u2");
    vi.setSystemTime(1_000_000_000_000 + INVITE_CACHE_MS - 1);
    await sendGuildInvite("g1", "u3");
    const invites = seen.filter((s) => s.path.endsWith("/invites"));
    expect(invites).toEqual([
      {
        method: "POST",
        path: "/api/v1/guilds/g1/invites",
        body: { expires_in_seconds: 604800, max_uses: null },
      },
    ]);
    expect(
      seen
        .filter((s) => s.method === "POST" && s.path.startsWith("/api/v1/dms/"))
        .map((s) => s.path),
    ).toEqual(["/api/v1/dms/channels?other_user_id=u2", "/api/v1/dms/channels?other_user_id=u3"]);
    expect(channelMessages("d5").map((m) => m.content)).toEqual([
      "Приглашаю тебя на сервер «Клуб» 👋\nhttps://vyre.example/invite/ABC1",
      "Приглашаю тебя на сервер «Клуб» 👋\nhttps://vyre.example/invite/ABC1",
    ]);
    vi.setSystemTime(1_000_000_000_000 + INVITE_CACHE_MS);
    await sendGuildInvite("g1", "u2");
    expect(seen.filter((s) => s.path.endsWith("/invites"))).toHaveLength(2);
    vi.useRealTimers();
  });

  it("an API base on a built-in bare address links to the service's invite page", async () => {
    const [host] = bareIpHosts();
    expect(host).toBeDefined();
    useSettingsStore.setState({ apiBase: `http://${host}:8080` });
    fakeServer(`http://${host}:8080/invite/abc1`);
    await sendGuildInvite("g1", "u2");
    expect(channelMessages("d5")[0]?.content).toBe(
      `Приглашаю тебя на сервер «Клуб» 👋\n${SERVICE_WEB_ORIGIN}/invite/ABC1`,
    );
  });

  it("an unknown guild is called сервер", async () => {
    useSettingsStore.setState({ apiBase: "https://api.example" });
    fakeServer("https://vyre.example/invite/X");
    await sendGuildInvite("g9", "u2");
    expect(channelMessages("d5")[0]?.content).toBe(
      "Приглашаю тебя на сервер «сервер» 👋\nhttps://vyre.example/invite/X",
    );
  });

  it("a failing invite rejects", async () => {
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => new Response('{"detail":"Нет прав"}', { status: 403 })),
    );
    await expect(sendGuildInvite("g1", "u2")).rejects.toThrow("Нет прав");
  });

  it.each<[string, string[]]>([
    [
      "http://10.0.0.1:8080, https://api.example , http://192.168.1.2:8080",
      ["10.0.0.1", "192.168.1.2"],
    ],
    ["https://api.example", []],
  ])("bare hosts of %s", (list, want) => {
    expect(bareIpHosts(list)).toEqual(want);
  });
});
