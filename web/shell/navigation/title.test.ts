import { describe, expect, it } from "vitest";
import { initialChatData } from "@engine/chatStore";
import { dmTitle, layoutTitle, type TitleInput } from "./title";

const users = {
  u1: { id: "u1", username: "anna", display_name: "Анна" },
  u2: { id: "u2", username: "boris", display_name: null },
};

function chat(over: Partial<TitleInput>): TitleInput {
  return { ...initialChatData(), ...over };
}

const guild = {
  guilds: [{ id: "g1", name: "Клуб" }],
  selectedGuildId: "g1",
  channels: [
    { id: "c1", name: "общий", type: "text" },
    { id: "c2", name: "Голос", type: "voice" },
    { id: "c3", name: "без типа" },
  ],
};

describe("the layout title", () => {
  it.each<[string, Parameters<typeof layoutTitle>[0], Partial<TitleInput>, string]>([
    [
      "hub lfg wins over everything",
      "lfg",
      { ...guild, selectedChannelId: "c1" },
      "Игровой центр и LFG",
    ],
    ["hub agents", "agents", {}, "Центр ИИ-агентов"],
    ["hub home", "home", { view: "dms" }, "Главная"],
    ["a text channel", null, { ...guild, selectedChannelId: "c1" }, "# общий"],
    ["a channel without a type", null, { ...guild, selectedChannelId: "c3" }, "# без типа"],
    ["a voice channel", null, { ...guild, selectedChannelId: "c2" }, "🔊 Голос"],
    ["the guild without a channel", null, { ...guild, selectedChannelId: null }, "Клуб"],
    ["nothing selected", null, {}, "Tovrin Vyre"],
    ["the DM view without a DM", null, { view: "dms" }, "Личные сообщения"],
    [
      "a named DM",
      null,
      {
        view: "dms",
        dms: [{ id: "d1", member_ids: ["me", "u1"], name: "Команда" }],
        selectedDmId: "d1",
      },
      "Команда",
    ],
    [
      "a DM by its members' names, a missing one as …",
      null,
      {
        view: "dms",
        users,
        dms: [{ id: "d1", member_ids: ["me", "u1", "u2", "u9"] }],
        selectedDmId: "d1",
      },
      "Анна, boris, …",
    ],
  ])("%s", (_, hub, over, want) => {
    expect(layoutTitle(hub, chat(over), "me")).toBe(want);
  });

  it("a DM with nobody else is the DM list's own name", () => {
    expect(dmTitle({ id: "d", member_ids: ["me"] }, users, "me")).toBe("Личные сообщения");
  });
});
