// Desktop notifications.
import { invoke } from "../core";

export type PermissionState = "granted" | "denied" | "default";

export interface NotificationOptions {
  title: string;
  body?: string;
  icon?: string;
}

export function isPermissionGranted(): Promise<boolean> {
  return invoke<boolean>("plugin:notification|is_permission_granted");
}

export function requestPermission(): Promise<PermissionState> {
  return invoke<PermissionState>("plugin:notification|request_permission");
}

export async function sendNotification(options: NotificationOptions | string): Promise<void> {
  const o = typeof options === "string" ? { title: options } : options;
  await invoke("plugin:notification|notify", {
    options: { title: o.title, body: o.body, icon: o.icon },
  });
}
