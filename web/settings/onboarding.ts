// Onboarding tips: which first steps the user has taken, per user, kept on this device.
import { create } from "zustand";
import { readStored, writeStored } from "@shell/platform/storage";

export type OnboardingTrigger = "voice" | "chat" | "hub" | "me";

export interface OnboardingState {
  userId: string | null;
  done: Partial<Record<OnboardingTrigger, boolean>>;
}

export const useOnboardingStore = create<OnboardingState>()(() => ({ userId: null, done: {} }));

const keyOf = (userId: string) => `tv-onboarding-${userId}`;

export async function loadOnboardingTips(userId: string): Promise<void> {
  let done: OnboardingState["done"] = {};
  try {
    const parsed = JSON.parse(readStored(keyOf(userId)) ?? "{}") as unknown;
    if (parsed && typeof parsed === "object") done = parsed as OnboardingState["done"];
  } catch {
    // no tips taken yet
  }
  useOnboardingStore.setState({ userId, done });
}

function mark(trigger: OnboardingTrigger): void {
  const { userId, done } = useOnboardingStore.getState();
  if (!userId || done[trigger]) return;
  const next = { ...done, [trigger]: true };
  useOnboardingStore.setState({ done: next });
  writeStored(keyOf(userId), JSON.stringify(next));
}

interface Subscribable<S> {
  subscribe(listener: (state: S, prev: S) => void): () => void;
}

export function watchOnboardingTriggers(stores: {
  voice: Subscribable<{ channelId: string | null }>;
  chat: Subscribable<{ selectedChannelId: string | null; selectedDmId: string | null }>;
  hub: Subscribable<{ page: string | null }>;
  me: Subscribable<{ user: unknown }>;
}): () => void {
  const offs = [
    stores.voice.subscribe((s) => s.channelId && mark("voice")),
    stores.chat.subscribe((s, p) => {
      if (s.selectedChannelId !== p.selectedChannelId || s.selectedDmId !== p.selectedDmId)
        mark("chat");
    }),
    stores.hub.subscribe((s) => s.page && mark("hub")),
    stores.me.subscribe((s) => s.user && mark("me")),
  ];
  return () => offs.forEach((off) => off());
}
