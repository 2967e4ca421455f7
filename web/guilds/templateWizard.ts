// Which guild template the community wizard should open with; the wizard reads it.
import { create } from "zustand";

export const useTemplateWizardStore = create<{ templateCode: string | null }>()(() => ({
  templateCode: null,
}));

export function openTemplateWizard(code: string): void {
  useTemplateWizardStore.setState({ templateCode: code });
}
