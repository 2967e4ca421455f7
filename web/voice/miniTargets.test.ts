import { describe, expect, it } from "vitest";
import { miniChatTargets } from "./miniTargets";

const channels = [
  { id: "cat", name: "Общее", type: "category" },
  { id: "c1", name: "общий", type: "text" },
  { id: "v1", name: "Голосовой", type: "voice" },
  { id: "f1", name: "форум", type: "forum" },
  { id: "a1", name: "новости", type: "announcement" },
  { id: "c2", name: "без типа" },
];
const dms = [{ id: "d1", member_ids: ["me", "u2"], type: "dm" }];
const users = { u2: { id: "u2", username: "friend", display_name: "Друг" } };

describe("miniChatTargets", () => {
  it("lists the guild's chats, voice channels' chats included, then the DMs", () => {
    expect(miniChatTargets(channels, dms, users, "me")).toEqual([
      { id: "c1", label: "# общий" },
      { id: "v1", label: "# Голосовой" },
      { id: "a1", label: "# новости" },
      { id: "c2", label: "# без типа" },
      { id: "d1", label: "@ Друг" },
    ]);
  });
});
