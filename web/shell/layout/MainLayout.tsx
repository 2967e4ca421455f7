// The signed-in interface in one of its three forms: the mini window, the narrow-screen shell
// and the desktop layout with its own title bar.
import { PanelLeft } from "lucide-react";
import { useEffect, useRef } from "react";
import { ChatView, ForumView, ThreadPanel } from "@chat/ChatView";
import { MemberList } from "@chat/MemberList";
import { PinsPanel } from "@chat/PinsPanel";
import { SearchDialog } from "@chat/SearchDialog";
import { useChatStore } from "@engine/chatStore";
import { useGatewaySession } from "@engine/gatewaySession";
import { ChannelSidebar } from "@guilds/ChannelSidebar";
import { GuildRail } from "@guilds/GuildRail";
import { InviteModal } from "@guilds/InviteModal";
import { InviteNotice } from "@guilds/InviteNotice";
import { acceptPendingInvite } from "@guilds/invites";
import { JoinServerModal } from "@guilds/JoinServerModal";
import { ServerDiscovery } from "@guilds/ServerDiscovery";
import { ServerSettingsModal } from "@guilds/ServerSettingsModal";
import { startAppSettingsSync } from "@settings/appSettingsSync";
import { GlobalDialogHost } from "@settings/GlobalDialogHost";
import { loadOnboardingTips, watchOnboardingTriggers } from "@settings/onboarding";
import { SettingsModal } from "@settings/SettingsModal";
import { FriendsView } from "@social/FriendsView";
import { ProfileDialog } from "@social/ProfileDialog";
import { CallVideoGrid, CallView } from "@voice/CallView";
import {
  GestureMemeOverlay,
  GestureRecognizerDriver,
  PolitenessDetectorDriver,
  SharePicker,
  WatchTogetherPanel,
} from "@voice/features";
import { IncomingCallBanner } from "@voice/IncomingCallBanner";
import { MiniChatWindow } from "@voice/MiniChatWindow";
import { startOverlayFeed } from "@voice/overlayFeed";
import { startScreenShareSoundWatcher } from "@voice/screenShareSound";
import { prepareSounds } from "@voice/sounds";
import { VoiceDock } from "@voice/VoiceDock";
import { installVoiceEngineWake } from "@voice/voiceEngine";
import { useVoiceStore } from "@voice/voiceStore";
import { useCallViewStore } from "../navigation/callView";
import { ConnectionIndicator } from "./ConnectionIndicator";
import { useDiscover } from "../navigation/discover";
import { HomeView } from "../home/HomeView";
import { useHub } from "../navigation/hub";
import { HubView } from "./HubView";
import { layoutFit, type RightKind } from "./layoutFit";
import { NarrowShell } from "../mobile/NarrowShell";
import { useLayoutStore } from "../navigation/layoutStores";
import { useMobileLayout } from "../platform/platform";
import { useAuthStore } from "../session/session";
import { layoutTitle, TITLE_SUBTITLE } from "../navigation/title";
import { TitleBar } from "./TitleBar";
import { useMiniModeStore } from "./windowControls";
import "./layout.css";

export const PREPARE_SOUNDS_DELAY_MS = 3000;

function useLayoutTitle(): string {
  const hub = useHub((s) => s.page);
  const ownId = useAuthStore((s) => s.userId);
  const view = useChatStore((s) => s.view);
  const dms = useChatStore((s) => s.dms);
  const selectedDmId = useChatStore((s) => s.selectedDmId);
  const users = useChatStore((s) => s.users);
  const channels = useChatStore((s) => s.channels);
  const selectedChannelId = useChatStore((s) => s.selectedChannelId);
  const guilds = useChatStore((s) => s.guilds);
  const selectedGuildId = useChatStore((s) => s.selectedGuildId);
  return layoutTitle(
    hub,
    { view, dms, selectedDmId, users, channels, selectedChannelId, guilds, selectedGuildId },
    ownId,
  );
}

/** The views every form keeps mounted (the mini window a part of them). */
function AlwaysMounted({ mini = false, banner = true }: { mini?: boolean; banner?: boolean }) {
  const profileUserId = useChatStore((s) => s.profileUserId);
  return (
    <>
      <InviteNotice />
      {banner && <IncomingCallBanner />}
      <SharePicker />
      <GestureMemeOverlay />
      <WatchTogetherPanel />
      <GestureRecognizerDriver />
      <PolitenessDetectorDriver />
      {!mini && (
        <>
          <SettingsModal />
          <InviteModal />
          <JoinServerModal />
          <ServerSettingsModal />
          <SearchDialog />
          <PinsPanel />
        </>
      )}
      {profileUserId && (
        <ProfileDialog
          userId={profileUserId}
          onClose={() => useChatStore.getState().setProfileUserId(null)}
        />
      )}
      <GlobalDialogHost />
    </>
  );
}

function CentreColumn({ callShown, split }: { callShown: boolean; split: boolean }) {
  const friendsOpen = useChatStore((s) => s.friendsOpen);
  const forum = useChatStore(
    (s) =>
      s.view === "guild" && s.channels.find((c) => c.id === s.selectedChannelId)?.type === "forum",
  );
  if (callShown && split) {
    return (
      <div className="tv-split">
        <div className="tv-split-chat">
          <ChatView />
        </div>
        <CallView />
      </div>
    );
  }
  if (callShown) return <CallView />;
  if (friendsOpen) return <FriendsView />;
  if (forum) return <ForumView />;
  return <ChatView />;
}

function DesktopLayout() {
  const title = useLayoutTitle();
  const width = useLayoutStore((s) => s.width);
  const drawer = useLayoutStore((s) => s.sidebarDrawer);
  const membersOverlay = useLayoutStore((s) => s.membersOverlay);
  const hub = useHub((s) => s.page);
  const discover = useDiscover((s) => s.open);
  const callOpen = useCallViewStore((s) => s.open);
  const callLayout = useCallViewStore((s) => s.layout);
  const inVoice = useVoiceStore((s) => s.channelId !== null || s.joining);
  const view = useChatStore((s) => s.view);
  const thread = useChatStore((s) => s.thread);
  const membersOpen = useChatStore((s) => s.membersOpen);
  const selectedChannelId = useChatStore((s) => s.selectedChannelId);
  const selectedDmId = useChatStore((s) => s.selectedDmId);

  const callShown = callOpen && inVoice;
  const split = callShown && callLayout === "split";
  const threadShown = !!thread && view !== "dms" && (!callShown || split);
  const membersAllowed = !threadShown && (view !== "dms" || !callShown);
  const rightKind: RightKind = threadShown
    ? "thread"
    : membersAllowed && membersOpen
      ? "members"
      : null;
  const fit = layoutFit(width, rightKind, split);
  const membersFit = layoutFit(width, "members", split).rightInline;

  // The drawer closes on every navigation, and once the sidebar fits again.
  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    useLayoutStore.getState().setSidebarDrawer(false);
  }, [selectedChannelId, selectedDmId, view, hub, discover]);
  useEffect(() => {
    if (fit.sidebarInline) useLayoutStore.getState().setSidebarDrawer(false);
  }, [fit.sidebarInline]);
  useEffect(() => {
    if (membersFit) useLayoutStore.getState().setMembersOverlay(false);
  }, [membersFit]);

  const page = hub !== null || discover;
  return (
    <div className="tv-desktop" data-testid="signed-in">
      <TitleBar title={title} subtitle={TITLE_SUBTITLE} membersFit={membersFit} />
      <div className="tv-row-main">
        <GuildRail />
        {page ? (
          <main className="tv-page-column">
            <div className="tv-page-scroll">
              {hub === "home" ? <HomeView /> : hub !== null ? <HubView /> : <ServerDiscovery />}
            </div>
            <VoiceDock mode="strip" />
          </main>
        ) : (
          <>
            {fit.sidebarInline ? (
              <ChannelSidebar />
            ) : (
              <div className="tv-sidebar-strip">
                <button
                  type="button"
                  className={`tv-icon-btn${drawer ? " tv-tb-on" : ""}`}
                  title="Показать каналы"
                  aria-pressed={drawer}
                  onClick={() => useLayoutStore.getState().setSidebarDrawer(!drawer)}
                >
                  <PanelLeft size={18} />
                </button>
              </div>
            )}
            <main className="tv-centre">
              {!callShown && <CallVideoGrid />}
              <CentreColumn callShown={callShown} split={split} />
              {!fit.sidebarInline && <VoiceDock mode="strip" />}
            </main>
            {fit.rightInline ? (
              threadShown ? (
                <ThreadPanel />
              ) : membersAllowed ? (
                <MemberList />
              ) : null
            ) : threadShown ? (
              <div className="tv-overlay-right">
                <ThreadPanel />
              </div>
            ) : rightKind === "members" && membersOverlay ? (
              <>
                <div
                  className="tv-backdrop"
                  data-testid="members-backdrop"
                  onClick={() => useLayoutStore.getState().setMembersOverlay(false)}
                />
                <div className="tv-overlay-right">
                  <MemberList />
                </div>
              </>
            ) : null}
            {!fit.sidebarInline && drawer && (
              <>
                <div
                  className="tv-backdrop tv-backdrop-rail"
                  onClick={() => useLayoutStore.getState().setSidebarDrawer(false)}
                />
                <div className="tv-drawer">
                  <ChannelSidebar voiceDock={false} />
                </div>
              </>
            )}
          </>
        )}
      </div>
      <ConnectionIndicator />
      <AlwaysMounted />
    </div>
  );
}

function NarrowForm() {
  const title = useLayoutTitle();
  return (
    <div className="tv-narrow" data-testid="signed-in">
      <NarrowShell title={title} />
      <AlwaysMounted banner={false} />
    </div>
  );
}

function MiniForm() {
  return (
    <div className="tv-mini-form" data-testid="signed-in">
      <MiniChatWindow />
      <AlwaysMounted mini />
    </div>
  );
}

export function MainLayout() {
  useGatewaySession();
  const mini = useMiniModeStore((s) => s.mini);
  const mobile = useMobileLayout((s) => s.mobile);
  const userId = useAuthStore((s) => s.userId);

  useEffect(() => {
    acceptPendingInvite();
    startOverlayFeed();
    startScreenShareSoundWatcher();
    installVoiceEngineWake();
    const stopSync = startAppSettingsSync();
    const stopTriggers = watchOnboardingTriggers({
      voice: useVoiceStore,
      chat: useChatStore,
      hub: useHub,
      me: useAuthStore,
    });
    const sounds = setTimeout(prepareSounds, PREPARE_SOUNDS_DELAY_MS);
    return () => {
      stopSync();
      stopTriggers();
      clearTimeout(sounds);
    };
  }, []);

  useEffect(() => {
    if (userId) void loadOnboardingTips(userId).catch(() => undefined);
  }, [userId]);

  if (mini) return <MiniForm />;
  if (mobile) return <NarrowForm />;
  return <DesktopLayout />;
}
