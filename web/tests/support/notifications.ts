// Stand-ins for the notifications feature's tests: a task with a reminder, the
// desktop program's bridge global and a Notification interface that records
// what it was asked to show.
import type { Task } from "../../src/api";
import { makeTask } from "./tasks";

export { makeTask };

/** A task with a reminder written as the service writes it ("YYYY-MM-DDTHH:MM:SS", no offset). */
export function remindAt(reminderAt: string, fields: Partial<Task> = {}): Task {
  const match = /^(\d{4}-\d{2}-\d{2})T(\d{2}:\d{2})/.exec(reminderAt);
  return makeTask({
    reminderAt,
    reminderDate: match ? match[1] : null,
    reminderTime: match && match[2] !== "00:00" ? match[2] : null,
    ...fields,
  });
}

export interface Shown {
  title: string;
  body: string | undefined;
}

/** Installs a recording Notification on window; returns what it showed. */
export function recordNotifications(permission: NotificationPermission = "granted") {
  const shown: Shown[] = [];
  const asked: number[] = [];
  class RecordingNotification {
    static permission: NotificationPermission = permission;
    static async requestPermission(): Promise<NotificationPermission> {
      asked.push(1);
      RecordingNotification.permission = answer;
      return answer;
    }
    constructor(title: string, options?: NotificationOptions) {
      shown.push({ title, body: options?.body });
    }
  }
  let answer: NotificationPermission = "granted";
  Object.defineProperty(window, "Notification", { value: RecordingNotification, configurable: true, writable: true });
  return {
    shown,
    asked,
    /** What a permission request will answer. */
    answerWith(value: NotificationPermission) {
      answer = value;
    },
  };
}

export function removeNotificationInterface() {
  Object.defineProperty(window, "Notification", { value: undefined, configurable: true, writable: true });
}

/** Makes the page look like the desktop program's. */
export function enterDesktop() {
  (window as unknown as { __FW__?: unknown }).__FW__ = Object.freeze({ invoke: () => Promise.resolve() });
}

export function leaveDesktop() {
  delete (window as unknown as { __FW__?: unknown }).__FW__;
}
