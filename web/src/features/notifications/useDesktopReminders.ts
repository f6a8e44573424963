// What the signed-in frame does in the desktop program: keeps today's tasks and
// the friends lists fresh on timers, raises a system notification when a
// task's reminder falls due, and one when a new friend request arrives.
// In a browser none of this runs.
import { useEffect, useRef } from "react";
import { addDays, clip, fullName, isTaskCompleted, NAME_TEXT_LIMIT, todayInZone, type FriendRequest, type Task } from "../../api";
import type { AppStore } from "../../store";
import { isDesktopShell, showNotification } from "./desktop";
import { reminderInstant } from "./reminderClock";

/** How long after its instant a reminder is still raised. */
export const REMINDER_WINDOW_MS = 600_000;
export const REMINDER_SCAN_MS = 20_000;
export const TASKS_REFRESH_MS = 120_000;
export const FRIENDS_REFRESH_MS = 60_000;

type Store = Pick<
  AppStore,
  "user" | "tasksByDate" | "undatedTasks" | "incoming" | "friendsLoaded" | "refreshTasks" | "refreshFriends"
>;

function ignore() {}

function notify(title: string, body: string) {
  // Not awaited: a notification that cannot be shown is simply not shown.
  showNotification(title, body).catch(ignore);
}

// The requester's names, read defensively: this runs in the frame, where a
// throw would blank every page.
function requesterName(request: FriendRequest): string {
  const requester = (request as { requester?: unknown } | null)?.requester;
  if (typeof requester !== "object" || requester === null) return "";
  const { firstName, lastName } = requester as { firstName?: unknown; lastName?: unknown };
  return fullName(typeof firstName === "string" ? firstName : "", typeof lastName === "string" ? lastName : "");
}

function requestId(request: FriendRequest): string | null {
  const id = (request as { id?: unknown } | null)?.id;
  return id === undefined || id === null || id === "" ? null : String(id);
}

/** The body of a friend request's notice. */
export function requestNoticeText(request: FriendRequest): string {
  return `${clip(requesterName(request), NAME_TEXT_LIMIT)} wants to connect`;
}

/**
 * The tasks whose reminder is due at `now`: every loaded task (each date
 * held, then the undated list) that is open, has a reminder that parses,
 * fell due no more than the window ago and was not announced with that
 * reminder yet. Marks them announced in `notified`.
 */
export function dueReminders(
  tasksByDate: Readonly<Record<string, readonly Task[]>>,
  undated: readonly Task[] | null,
  zone: string | null | undefined,
  now: number,
  notified: Set<string>,
): Task[] {
  const due: Task[] = [];
  const lists = [...Object.values(tasksByDate), undated ?? []];
  for (const list of lists) {
    if (!Array.isArray(list)) continue;
    for (const task of list) {
      if (!task || !task.reminderAt || isTaskCompleted(task)) continue;
      const at = reminderInstant(task.reminderAt, zone);
      if (!Number.isFinite(at) || at > now || now - at > REMINDER_WINDOW_MS) continue;
      const key = `${task.id}|${task.reminderAt}`;
      if (notified.has(key)) continue;
      notified.add(key);
      due.push(task);
    }
  }
  return due;
}

/**
 * The dates whose tasks the refresh keeps fresh at `now`: today and tomorrow
 * (a reminder is often set for the evening before), and yesterday while its
 * last reminders are still inside the window after midnight.
 */
export function refreshDates(zone: string | null | undefined, now: number = Date.now()): string[] {
  const today = todayInZone(zone);
  const dates = [today, addDays(today, 1)];
  const midnight = reminderInstant(`${today}T00:00:00`, zone);
  if (now - midnight < REMINDER_WINDOW_MS) dates.unshift(addDays(today, -1));
  return dates;
}

export function useDesktopReminders(app: Store): void {
  const { user, tasksByDate, undatedTasks, incoming, friendsLoaded, refreshTasks, refreshFriends } = app;
  const signedIn = !!user;
  const zone = user?.timezone ?? null;

  // Kept for the life of the frame; refs, so that effects run again by a
  // development build never announce anything twice.
  const notified = useRef(new Set<string>());
  const baseline = useRef<Set<string> | null>(null);
  const latest = useRef({ tasksByDate, undatedTasks, zone });
  const loadedAtOnce = useRef<string | null | undefined>(undefined);

  useEffect(() => {
    latest.current = { tasksByDate, undatedTasks, zone };
  });

  // Refreshes. They run whenever a user is signed in, without waiting for a
  // first friends load that succeeded: these ticks are what recover from one
  // that failed. The store loads today's tasks itself; the other dates the
  // reminders need are loaded at once.
  useEffect(() => {
    if (!isDesktopShell() || !signedIn) {
      loadedAtOnce.current = undefined;
      return;
    }
    const refresh = (dates: string[]) => {
      for (const date of dates) refreshTasks(date).catch(ignore);
    };
    // Once per signed-in zone, even when the effect runs again for the same one.
    if (loadedAtOnce.current !== zone) {
      loadedAtOnce.current = zone;
      refresh(refreshDates(zone).filter((date) => date !== todayInZone(zone)));
    }
    const tasksTimer = setInterval(() => refresh(refreshDates(zone)), TASKS_REFRESH_MS);
    const friendsTimer = setInterval(() => {
      refreshFriends().catch(ignore);
    }, FRIENDS_REFRESH_MS);
    return () => {
      clearInterval(tasksTimer);
      clearInterval(friendsTimer);
    };
  }, [signedIn, zone, refreshTasks, refreshFriends]);

  // The reminder scan: at once, then on every tick, over the newest tasks.
  useEffect(() => {
    if (!isDesktopShell()) return;
    const scan = () => {
      const { tasksByDate: byDate, undatedTasks: undated, zone: tz } = latest.current;
      for (const task of dueReminders(byDate, undated, tz, Date.now(), notified.current)) {
        notify("Reminder", task.title || "You have a task due");
      }
    };
    scan();
    const timer = setInterval(scan, REMINDER_SCAN_MS);
    return () => clearInterval(timer);
  }, []);

  // Friend-request notices: the requests of the first load are the baseline;
  // a request seen later for the first time is announced once.
  useEffect(() => {
    if (!isDesktopShell() || !friendsLoaded) return;
    const list = Array.isArray(incoming) ? incoming : [];
    if (baseline.current === null) {
      baseline.current = new Set(list.map(requestId).filter((id): id is string => id !== null));
      return;
    }
    for (const request of list) {
      const id = requestId(request);
      if (id === null || baseline.current.has(id)) continue;
      baseline.current.add(id);
      notify("Friend request", requestNoticeText(request));
    }
  }, [friendsLoaded, incoming]);
}
