// For the developer console and for automation, beside the layout's window hooks: sign-out
// without the user panel's confirmation.
import { logout } from "./accountApi";

export interface AccountHooks {
  logout(): Promise<void>;
}

declare global {
  interface Window {
    __tvAccount?: AccountHooks;
  }
}

export function installAccountHooks(target: Window = window): void {
  target.__tvAccount = { logout };
}
