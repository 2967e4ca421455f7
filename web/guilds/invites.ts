// Invite links from the page address, from deep links and from pasted text.
import { api, ApiError } from "@shell/session/api";
import { framework } from "@shell/platform/native";
import { isDesktopShell } from "@shell/platform/platform";
import { useAuthStore } from "@shell/session/session";
import { removeStored, writeStored } from "@shell/platform/storage";
import { PENDING_INVITE_KEY, useInviteStore } from "./inviteStore";
import { openTemplateWizard } from "./templateWizard";

const CODE = "[A-Za-z0-9_-]{2,64}";
const DEEP_INVITE = new RegExp(`^tovrinvyre://invite/(${CODE})/?$`, "i");
const WEB_INVITE = new RegExp(
  `^https?://[^\\s/]+(?:/[^\\s]*)?/invite/(${CODE})/?(?:[?#].*)?$`,
  "i",
);
const BARE_CODE = new RegExp(`^${CODE}$`);
const TEMPLATE = new RegExp(`/template/(${CODE})/?(?:[?#].*)?$`, "i");

export function inviteCodeOf(link: string): string | null {
  const s = link.trim();
  const m = DEEP_INVITE.exec(s) ?? WEB_INVITE.exec(s) ?? BARE_CODE.exec(s);
  if (!m) return null;
  return (m[1] ?? m[0]).toUpperCase();
}

export function templateCodeOf(link: string): string | null {
  const s = link.trim();
  if (!s.includes("/template/")) return null;
  return TEMPLATE.exec(s)?.[1] ?? null;
}

const signedIn = () => useAuthStore.getState().accessToken !== null;

async function acceptInvite(code: string): Promise<void> {
  try {
    const answer = await api.post<{ guild?: { name?: string } } | null>(
      `/api/v1/invites/${encodeURIComponent(code)}/accept`,
      {},
    );
    const name = answer?.guild?.name;
    useInviteStore.getState().set({
      notice: { ok: true, text: name ? `Вы вступили на сервер «${name}»` : "Приглашение принято" },
    });
  } catch (e) {
    const text = e instanceof ApiError ? e.message : "Не удалось принять приглашение";
    useInviteStore.getState().set({ notice: { ok: false, text } });
  }
}

export function handleInviteLink(link: string): string | null {
  if (link.includes("/template/") && signedIn()) {
    const template = templateCodeOf(link);
    if (template) openTemplateWizard(template);
    return null;
  }
  const code = inviteCodeOf(link);
  if (!code) return null;
  if (signedIn()) {
    void acceptInvite(code);
  } else {
    writeStored(PENDING_INVITE_KEY, code);
    useInviteStore.getState().set({ pending: code });
  }
  return code;
}

export function acceptPendingInvite(): void {
  const code = useInviteStore.getState().pending;
  if (!code) return;
  removeStored(PENDING_INVITE_KEY);
  useInviteStore.getState().set({ pending: null });
  void acceptInvite(code);
}

export function captureInviteLinks(): void {
  const url = new URL(window.location.href);
  const invite = url.searchParams.get("invite");
  if (invite !== null) {
    url.searchParams.delete("invite");
    window.history.replaceState(window.history.state, "", url.pathname + url.search + url.hash);
    handleInviteLink(invite);
  }
  if (!isDesktopShell()) return;
  void (async () => {
    const deepLink = await framework.deepLink();
    const started = await deepLink.getCurrent();
    for (const link of started ?? []) handleInviteLink(link);
    await deepLink.onOpenUrl((urls) => {
      for (const link of urls) handleInviteLink(link);
    });
  })().catch((e: unknown) => console.warn("deep-link init", e));
}
