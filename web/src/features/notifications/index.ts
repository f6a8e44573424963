// Notifications: the page of what needs the user today, and the desktop
// program's reminders and friend-request notices, run by the signed-in frame.
export { NotificationsPage } from "./NotificationsPage";
export { useDesktopReminders } from "./useDesktopReminders";
export { isDesktopShell, showNotification } from "./desktop";
