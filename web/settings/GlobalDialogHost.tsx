// The app-wide dialogs, always mounted; toasts come last so they sit above the rest.
import { ConfirmDialog } from "@shell/ConfirmDialog";
import { ToastHost } from "@shell/ToastHost";

export function GlobalDialogHost() {
  return (
    <>
      <ConfirmDialog />
      <ToastHost />
    </>
  );
}
