import "fake-indexeddb/auto";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAuthStore } from "@shell/session/session";
import { initialChatData, useChatStore } from "./chatStore";
import { loadLocalOps } from "./localOpsStore";
import {
  applyIncomingOps,
  channelMessages,
  createOp,
  loadHistory,
  resetMessageLogs,
  serverNow,
} from "./messages";

function signIn(userId: string) {
  useAuthStore.setState({ accessToken: "tok", userId, username: userId, user: null });
}

beforeEach(() => {
  resetMessageLogs();
  useChatStore.setState(initialChatData());
  // The service is unreachable: only what this device kept can show.
  vi.stubGlobal("fetch", vi.fn().mockRejectedValue(new TypeError("offline")));
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  signIn("me");
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("local-only operations in the local database", () => {
  it("a question and its streamed answer are back after a restart, the answer not marked edited", async () => {
    createOp("c1", "msg", "q1", { text: "!tovrin привет" }, true);
    createOp(
      "c1",
      "msg",
      "a1",
      { a: "tovrin", bot: true, reply: "q1", text: "⏳ Tovrin думает…" },
      true,
    );
    createOp("c1", "edit", "a1", { a: "tovrin", text: "Прив ▍" }, true);
    createOp("c1", "edit", "a1", { a: "tovrin", text: "Привет!" }, true);
    await vi.waitFor(async () => expect(await loadLocalOps("me", "c1")).toHaveLength(3));

    // A new page: the logs start empty and the channel is opened again.
    resetMessageLogs();
    expect(channelMessages("c1")).toEqual([]);
    await loadHistory("c1");
    await vi.waitFor(() => expect(channelMessages("c1")).toHaveLength(2));
    const [question, answer] = channelMessages("c1");
    expect(question).toMatchObject({ id: "q1", content: "!tovrin привет", local: true });
    expect(answer).toMatchObject({
      id: "a1",
      author_id: "tovrin",
      content: "Привет!",
      reply_to_id: "q1",
      edited: false,
      local: true,
    });
    expect(answer!.origin).toMatch(/^local:/);
  });

  it("another user of the device does not get them", async () => {
    createOp("c2", "msg", "q2", { text: "!tovrin мой вопрос" }, true);
    await vi.waitFor(async () => expect(await loadLocalOps("me", "c2")).toHaveLength(1));
    resetMessageLogs();
    signIn("other");
    await loadHistory("c2");
    await new Promise((r) => setTimeout(r, 50));
    expect(channelMessages("c2")).toEqual([]);
  });

  it("an edit from the server still shows as an edit", () => {
    applyIncomingOps("c3", [
      {
        ch: "c3",
        origin: "server",
        seq: 1,
        a: "u2",
        at: serverNow(),
        kind: "msg",
        id: "m1",
        fields: { text: "раз" },
      },
      {
        ch: "c3",
        origin: "server",
        seq: 2,
        a: "u2",
        at: serverNow() + 1,
        kind: "edit",
        id: "m1",
        fields: { text: "два" },
      },
    ]);
    expect(channelMessages("c3")[0]).toMatchObject({ content: "два", edited: true });
  });
});
