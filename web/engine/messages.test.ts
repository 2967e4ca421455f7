import { beforeEach, describe, expect, it, vi } from "vitest";
import { notifyIncomingMessage } from "@shell/notifications/notifications";
import { useAuthStore } from "@shell/session/session";
import { initialChatData, useChatStore } from "./chatStore";
import {
  applyIncomingOps,
  channelMessages,
  createOp,
  markRead,
  NOTIFY_MAX_AGE_MS,
  notificationText,
  p2pSendChat,
  resetMessageLogs,
  serverNow,
  type ChatOp,
} from "./messages";

// The notification rules have their own tests; here only what reaches them matters.
vi.mock("@shell/notifications/notifications", () => ({
  notifyIncomingMessage: vi.fn(),
  mentionKind: (text: string, me: { username?: string }) =>
    text.includes(`@${me.username}`) ? "direct" : null,
}));

let seq = 0;
function msg(ch: string, a: string, text: string, ageMs = 1000, id = `m${++seq}`): ChatOp {
  return {
    ch,
    origin: "server",
    seq: seq,
    a,
    at: serverNow() - ageMs,
    kind: "msg",
    id,
    fields: { text },
  };
}

beforeEach(() => {
  resetMessageLogs();
  vi.mocked(notifyIncomingMessage).mockClear();
  useAuthStore.setState({ accessToken: "tok", userId: "me", username: "anna", user: null });
  useChatStore.setState({
    ...initialChatData(),
    readyGuilds: { g1: { id: "g1", name: "Клуб", channels: [{ id: "c1", name: "общий" }] } },
    dms: [{ id: "d1", member_ids: ["me", "u2"] }],
    view: "guild",
    selectedChannelId: "c9",
  });
});

const notified = () => vi.mocked(notifyIncomingMessage).mock.calls.map((c) => c[0]);

describe("applyIncomingOps", () => {
  it("reports the newest news of a live batch once, with its guild and mention", () => {
    applyIncomingOps("c1", [
      msg("c1", "u2", "раз", 3000),
      msg("c1", "u3", "@anna два", 2000, "m-last"),
    ]);
    expect(notified()).toEqual([
      { ch: "c1", guildId: "g1", author: "u3", text: "@anna два", mention: "direct" },
    ]);
    expect(useChatStore.getState().unreadByChannel).toEqual({ c1: 2 });
    expect(useChatStore.getState().mentionsByChannel).toEqual({ c1: 1 });
    applyIncomingOps("c1", [msg("c1", "u3", "@anna два", 2000, "m-last")]);
    expect(notified()).toHaveLength(1);
    expect(channelMessages("c1").map((m) => m.content)).toEqual(["раз", "@anna два"]);
  });

  it("a DM carries no guild", () => {
    applyIncomingOps("d1", [msg("d1", "u2", "привет")]);
    expect(notified()[0]).toMatchObject({ ch: "d1", guildId: null });
  });

  it.each<[string, () => void]>([
    [
      "a history fetch",
      () => applyIncomingOps("c1", [msg("c1", "u2", "старое")], { history: true }),
    ],
    [
      "the first sync with a peer",
      () => applyIncomingOps("c1", [msg("c1", "u2", "x")], { firstSync: true }),
    ],
    ["the own message", () => applyIncomingOps("c1", [msg("c1", "me", "моё")])],
    [
      "an old message",
      () => applyIncomingOps("c1", [msg("c1", "u2", "давно", NOTIFY_MAX_AGE_MS + 1000)]),
    ],
    [
      "a message older than the own newest in the batch",
      () =>
        applyIncomingOps("c1", [msg("c1", "u2", "раньше", 5000), msg("c1", "me", "ответ", 1000)]),
    ],
    [
      "a message before the read baseline",
      () => {
        const op = msg("c1", "u2", "прочитано", 1000);
        markRead("c1");
        applyIncomingOps("c1", [op]);
      },
    ],
    [
      "a message deleted in the same batch",
      () => {
        const op = msg("c1", "u2", "удалю");
        applyIncomingOps("c1", [op, { ...op, kind: "del", seq: op.seq + 1000, fields: {} }]);
      },
    ],
  ])("nothing is reported for %s", (_, run) => {
    run();
    expect(notified()).toEqual([]);
  });

  it("a conversation on screen gets no unread count", () => {
    useChatStore.setState({ selectedChannelId: "c1" });
    applyIncomingOps("c1", [msg("c1", "u2", "видно")]);
    expect(useChatStore.getState().unreadByChannel).toEqual({});
  });

  it.each<[object, string]>([
    [{ text: "текст" }, "текст"],
    [{ voice: { duration: 7.4 } }, "🎤 Голосовое сообщение (0:07)"],
    [{ video: { duration: 65 } }, "⭕ Видеосообщение (1:05)"],
    [{}, ""],
  ])("the text of %j", (fields, want) => {
    expect(notificationText(fields)).toBe(want);
  });
});

describe("sending", () => {
  it("a sent message shows at once and is replaced by the server's copy", async () => {
    let resolve: (r: Response) => void = () => undefined;
    vi.stubGlobal(
      "fetch",
      vi.fn(() => new Promise<Response>((r) => (resolve = r))),
    );
    const sent = p2pSendChat("c1", "привет");
    expect(channelMessages("c1")).toMatchObject([
      { content: "привет", delivered: false, author_id: "me" },
    ]);
    const body = JSON.parse(String(vi.mocked(fetch).mock.calls[0]?.[1]?.body));
    resolve(
      new Response(
        JSON.stringify({
          id: "501",
          channel_id: "c1",
          author_id: "me",
          content: "привет",
          nonce: body.nonce,
          created_at: new Date().toISOString(),
        }),
      ),
    );
    expect(await sent).toMatchObject({ id: "501", delivered: true });
    expect(channelMessages("c1").map((m) => m.id)).toEqual(["501"]);
    expect(notified()).toEqual([]);
  });

  it("a failed send leaves the log and rejects", async () => {
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => new Response('{"detail":"Слишком длинно"}', { status: 422 })),
    );
    await expect(p2pSendChat("c1", "x")).rejects.toThrow();
    expect(channelMessages("c1")).toEqual([]);
  });

  it("a local-only operation stays on this device; nothing without a signed-in user", () => {
    vi.stubGlobal("fetch", vi.fn());
    const op = createOp("c1", "msg", "q1", { text: "вопрос" }, true);
    expect(op?.origin.startsWith("local:")).toBe(true);
    expect(channelMessages("c1")).toMatchObject([{ id: "q1", local: true, origin: op?.origin }]);
    expect(fetch).not.toHaveBeenCalled();
    useAuthStore.setState({ userId: null });
    expect(createOp("c1", "msg", "q2", { text: "x" }, true)).toBeUndefined();
  });
});
