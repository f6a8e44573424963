// Small task helpers that the day view, the home page and the task editor share.
import { localeText, taskCategories, type Task, type TaskCategory } from "../../api";

/** One chip of the weekly repetition; `id` is also its wire value in `days_of_week`. */
export interface Weekday {
  /** "1" (Monday) to "7" (Sunday). */
  id: string;
  label: string;
}

/** Monday to Sunday, in this order. */
export const weekdays: readonly Weekday[] = [
  { id: "1", label: "Mon" },
  { id: "2", label: "Tue" },
  { id: "3", label: "Wed" },
  { id: "4", label: "Thu" },
  { id: "5", label: "Fri" },
  { id: "6", label: "Sat" },
  { id: "7", label: "Sun" },
];

/**
 * A task's category: the row whose id is the task's `taskTypeId`; else the
 * first row (table order) named like one of its tags (exact, case-sensitive);
 * else none.
 */
export function categoryOfTask(task: Pick<Task, "taskTypeId" | "tags">): TaskCategory | null {
  const byId = taskCategories.find((category) => category.id === task.taskTypeId);
  if (byId) return byId;
  const tagNames = new Set((task.tags ?? []).map((tag) => tag.name));
  return taskCategories.find((category) => tagNames.has(category.name)) ?? null;
}

/** An ISO date read as a local calendar date (midnight, the browser's zone). */
export function localDate(isoDate: string): Date {
  const [y, m, d] = isoDate.slice(0, 10).split("-").map(Number);
  return new Date(y, m - 1, d);
}

/** The day in the browser's locale with weekday and month in full: "Friday, March 14" in English. */
export function longDateLabel(isoDate: string): string {
  return localeText(localDate(isoDate), { weekday: "long", month: "long", day: "numeric" });
}

/** The weekday in the locale's short form: "Fri" in English. */
export function shortWeekdayLabel(isoDate: string): string {
  return localeText(localDate(isoDate), { weekday: "short" });
}

/** The sort key of `byDueTime`: the time, or "99" so untimed tasks follow every timed one. */
function dueTimeKey(task: Pick<Task, "dueTime">): string {
  return task.dueTime || "99";
}

/**
 * Orders tasks by `dueTime` ascending as text, untimed ones last. Use it with
 * `Array.prototype.sort`, which is stable, so ties keep the service's order.
 */
export function byDueTime(a: Pick<Task, "dueTime">, b: Pick<Task, "dueTime">): number {
  const ka = dueTimeKey(a);
  const kb = dueTimeKey(b);
  return ka < kb ? -1 : ka > kb ? 1 : 0;
}
