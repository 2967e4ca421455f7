// The framework's page modules, each loaded on first use as its own chunk. Page code loads
// them only when isDesktopShell() is true.
export const framework = {
  core: () => import("@framework/core"),
  event: () => import("@framework/event"),
  window: () => import("@framework/window"),
  webview: () => import("@framework/webview"),
  dpi: () => import("@framework/dpi"),
  app: () => import("@framework/app"),
  opener: () => import("@framework/plugins/opener"),
  process: () => import("@framework/plugins/process"),
  autostart: () => import("@framework/plugins/autostart"),
  deepLink: () => import("@framework/plugins/deepLink"),
  globalShortcut: () => import("@framework/plugins/globalShortcut"),
  notification: () => import("@framework/plugins/notification"),
  updater: () => import("@framework/plugins/updater"),
} as const;

export type FrameworkModuleName = keyof typeof framework;
