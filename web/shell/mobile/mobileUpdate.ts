// The mobile host's own updater, as far as the narrow shell shows it. The mobile bridge fills
// the store and performs the installation; on the desktop the store stays empty.
import { create } from "zustand";

export type MobileUpdatePhase = "idle" | "downloading" | "permission" | "error";

export interface MobileUpdateState {
  available: { version: string; notes: string } | null;
  phase: MobileUpdatePhase;
  /** 0 to 100. */
  percent: number;
  error: string | null;
  installedVersion: string | null;
  dismissed: boolean;
}

export const useMobileUpdateStore = create<MobileUpdateState>()(() => ({
  available: null,
  phase: "idle",
  percent: 0,
  error: null,
  installedVersion: null,
  dismissed: false,
}));

interface MobileUpdater {
  installUpdate?: () => Promise<void>;
}

declare global {
  interface Window {
    __tvMobileUpdater?: MobileUpdater;
  }
}

export function mobileUpdateLabel(phase: MobileUpdatePhase): string {
  return phase === "permission" ? "Разрешил — установить" : "Обновить";
}

export function mobileUpdateStatus(
  s: Pick<MobileUpdateState, "phase" | "percent" | "error" | "installedVersion">,
): string {
  switch (s.phase) {
    case "downloading":
      return `Загрузка… ${Math.round(s.percent)}%`;
    case "permission":
      return "Разрешите «Установку неизвестных приложений» для Tovrin Vyre и вернитесь сюда.";
    case "error":
      return `Не удалось: ${s.error ?? ""}. Открыли загрузку в браузере.`;
    default:
      return `Установлена ${s.installedVersion || "—"}. Данные и вход сохранятся.`;
  }
}

export async function installMobileUpdate(): Promise<void> {
  try {
    await window.__tvMobileUpdater?.installUpdate?.();
  } catch (e) {
    useMobileUpdateStore.setState({
      phase: "error",
      error: e instanceof Error ? e.message : String(e),
    });
  }
}
