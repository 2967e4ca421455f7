// The pages and panels of other subsystems that the narrow shell shows.
import type { ReactNode } from "react";
import { AgentsHub } from "@assistant/hub/AgentsHub";
import { LfgBoard } from "@economy/cards";
import { FriendsView } from "@social/FriendsView";
import { CallView } from "@voice/CallView";
import { MobileDmList } from "./MobileDmList";
import type { NarrowPage } from "./narrowRules";

const PAGES: Record<NarrowPage, () => ReactNode> = {
  home: () => null,
  lfg: () => <LfgBoard />,
  agents: () => <AgentsHub />,
  discover: () => null,
  call: () => <CallView />,
  friends: () => <FriendsView />,
  "dm-list": () => <MobileDmList />,
  thread: () => null,
  forum: () => null,
  chat: () => null,
};

export function NarrowPageView({ page }: { page: NarrowPage }) {
  return <>{PAGES[page]()}</>;
}

export function NarrowMembers() {
  return null;
}
