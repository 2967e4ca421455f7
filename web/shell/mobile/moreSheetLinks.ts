// The More sheet's ways into other subsystems' dialogs.
export function openSupportFromSheet(): void {}

export function openBugReportFromSheet(): void {}
