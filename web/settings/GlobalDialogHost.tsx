// The app-wide dialogs, always mounted; toasts come last so they sit above the rest.
import { ThreadListDialog } from "@chat/ThreadListDialog";
import { ConfirmDialog } from "@shell/dialogs/ConfirmDialog";
import { ToastHost } from "@shell/dialogs/ToastHost";
import { OverlayFullscreenHint } from "@voice/OverlayFullscreenHint";
import { BugReportDialog, InviteFriendsDialog, SupportChatDialog } from "./SupportDialogs";

export function GlobalDialogHost() {
  return (
    <>
      <InviteFriendsDialog />
      <ThreadListDialog />
      <BugReportDialog />
      <SupportChatDialog />
      <OverlayFullscreenHint />
      <ConfirmDialog />
      <ToastHost />
    </>
  );
}
