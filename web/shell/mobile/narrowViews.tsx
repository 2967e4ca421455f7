// The pages and panels of other subsystems that the narrow shell shows.
import type { ReactNode } from "react";
import { AgentsHub } from "@assistant/hub/AgentsHub";
import { ChatView, ForumView, ThreadPanel } from "@chat/ChatView";
import { MemberList } from "@chat/MemberList";
import { LfgBoard } from "@economy/cards";
import { ServerDiscovery } from "@guilds/ServerDiscovery";
import { FriendsView } from "@social/FriendsView";
import { CallView } from "@voice/CallView";
import { HomeView } from "../home/HomeView";
import { MobileDmList } from "./MobileDmList";
import type { NarrowPage } from "./narrowRules";

const PAGES: Record<NarrowPage, () => ReactNode> = {
  home: () => <HomeView />,
  lfg: () => <LfgBoard />,
  agents: () => <AgentsHub />,
  discover: () => <ServerDiscovery />,
  call: () => <CallView />,
  friends: () => <FriendsView />,
  "dm-list": () => <MobileDmList />,
  thread: () => <ThreadPanel />,
  forum: () => <ForumView />,
  chat: () => <ChatView />,
};

export function NarrowPageView({ page }: { page: NarrowPage }) {
  return <>{PAGES[page]()}</>;
}

export function NarrowMembers() {
  return <MemberList />;
}
