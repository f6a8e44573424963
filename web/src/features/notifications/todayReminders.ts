import { isTaskCompleted, type Task } from "../../api";

/**
 * The reminders listed for `today`: the open tasks held, of any date or
 * undated, whose reminder has a time of day and falls on that day, earliest
 * first. A task due tomorrow with a reminder this evening is one of today's;
 * a reminder set for yesterday evening is not, whatever the task's own day.
 */
export function todayReminders(
  tasksByDate: Readonly<Record<string, readonly Task[] | undefined>>,
  undated: readonly Task[] | null,
  today: string,
): Task[] {
  const seen = new Set<string>();
  const found: Task[] = [];
  const lists = [...Object.values(tasksByDate), undated ?? []];
  for (const list of lists) {
    if (!Array.isArray(list)) continue;
    for (const task of list) {
      if (!task || isTaskCompleted(task) || !task.reminderTime || task.reminderDate !== today) continue;
      if (seen.has(task.id)) continue;
      seen.add(task.id);
      found.push(task);
    }
  }
  return found.sort((a, b) => (a.reminderTime! < b.reminderTime! ? -1 : a.reminderTime! > b.reminderTime! ? 1 : 0));
}
