// The desktop program's page extras: the bridge global that the shell defines
// in every page before the client's scripts run, and the page's standard
// notification interface, which the shell turns into a desktop notification.

/** True when the page is shown by the desktop program (its bridge global is present). */
export function isDesktopShell(): boolean {
  if (typeof window === "undefined") return false;
  const bridge = (window as unknown as { __FW__?: unknown }).__FW__;
  return bridge !== undefined && bridge !== null;
}

/**
 * Shows a system notification with this title and body, asking for the
 * permission first when it has not been decided. Does nothing without a
 * notification interface or without permission. Failures reach the caller.
 */
export async function showNotification(title: string, body: string): Promise<void> {
  if (typeof window === "undefined" || typeof window.Notification !== "function") return;
  const Notice = window.Notification;
  if (Notice.permission === "default") await Notice.requestPermission();
  if (Notice.permission !== "granted") return;
  new Notice(title, { body });
}
