// The user's friends and friend requests.
import { create } from "zustand";
import { useChatStore } from "@engine/chatStore";
import { api } from "@shell/session/api";
import type { UserRecord } from "@shell/session/session";

export interface FriendEntry {
  user: UserRecord;
  since?: string;
}

export interface FriendsState {
  friends: FriendEntry[];
  incoming: FriendEntry[];
  outgoing: FriendEntry[];
  loaded: boolean;
}

export const useFriendsStore = create<FriendsState>()(() => ({
  friends: [],
  incoming: [],
  outgoing: [],
  loaded: false,
}));

let inFlight: Promise<void> | null = null;

/** Concurrent calls share one request. */
export function loadFriends(): Promise<void> {
  inFlight ??= api
    .get<Partial<FriendsState>>("/api/v1/friends")
    .then((a) => {
      const friends = a?.friends ?? [];
      const incoming = a?.incoming ?? [];
      const outgoing = a?.outgoing ?? [];
      const chat = useChatStore.getState();
      for (const f of [...friends, ...incoming, ...outgoing])
        if (f.user?.id) chat.cacheUser(f.user);
      useFriendsStore.setState({ friends, incoming, outgoing, loaded: true });
    })
    .finally(() => {
      inFlight = null;
    });
  return inFlight;
}
