import { isTaskCompleted, type Task } from "../../api";

/**
 * The reminders listed for `today`: open tasks of that day and undated ones
 * whose reminder has a time of day and falls on that day, earliest first.
 * A reminder set for another day (the evening before a task, say) is not
 * one of today's.
 */
export function todayReminders(todays: readonly Task[], undated: readonly Task[] | null, today: string): Task[] {
  const seen = new Set<string>();
  const found: Task[] = [];
  for (const task of [...todays, ...(undated ?? [])]) {
    if (!task || isTaskCompleted(task) || !task.reminderTime || task.reminderDate !== today) continue;
    if (seen.has(task.id)) continue;
    seen.add(task.id);
    found.push(task);
  }
  return found.sort((a, b) => (a.reminderTime! < b.reminderTime! ? -1 : a.reminderTime! > b.reminderTime! ? 1 : 0));
}
