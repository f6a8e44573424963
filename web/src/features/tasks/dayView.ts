// What the day view derives from the store on every render: the day's list,
// the visible list, the "Anytime" list, the carry-over candidates, the week
// strip and the glance card's figures. Pure functions, tested on their own.
import { addDays, isTaskCompleted, type Task, type TaskInput } from "../../api";
import { byDueTime, categoryOfTask } from "./taskMeta";

export type TaskTab = "open" | "done" | "all" | "shared";

/** 0 = every category, else a `taskCategories` id. */
export type CategoryFilter = number;

/** The selected date's entry of `tasksByDate`, sorted with `byDueTime`; empty while not loaded. */
export function dayList(tasksByDate: Readonly<Record<string, Task[]>>, date: string): Task[] {
  return [...(tasksByDate[date] ?? [])].sort(byDueTime);
}

function keepForState(task: Task, tab: TaskTab): boolean {
  if (tab === "open") return !isTaskCompleted(task);
  if (tab === "done") return isTaskCompleted(task);
  return true;
}

function keepForCategory(task: Task, category: CategoryFilter): boolean {
  return category === 0 || categoryOfTask(task)?.id === category;
}

/**
 * The list card's tasks: the day list, or on "shared" every shared task in
 * the service's order; without the tasks the tab or the category leaves out.
 */
export function visibleList(day: readonly Task[], shared: readonly Task[], tab: TaskTab, category: CategoryFilter): Task[] {
  const source = tab === "shared" ? shared : day;
  return source.filter((task) => keepForState(task, tab) && keepForCategory(task, category));
}

/**
 * The "Anytime" section's tasks: the undated tasks in the service's order,
 * filtered like the list; on "shared" only those shared with the user that are
 * not already in the shared list.
 */
export function anytimeList(
  undated: readonly Task[] | null,
  shared: readonly Task[],
  tab: TaskTab,
  category: CategoryFilter,
): Task[] {
  const sharedIds = new Set(shared.map((task) => task.id));
  return (undated ?? []).filter((task) => {
    if (tab === "shared" && (task.isOwner || sharedIds.has(task.id))) return false;
    return keepForState(task, tab) && keepForCategory(task, category);
  });
}

/**
 * Yesterday's tasks the banner offers to move: not completed, the user's own,
 * and not repeating. Moving writes the task's due date, which for a repeating
 * task is the start of its whole series: the move would drop every earlier
 * occurrence with its done marks. A missed occurrence is simply followed by
 * the next one.
 */
export function carryOverCandidates(yesterday: readonly Task[] | undefined): Task[] {
  return (yesterday ?? []).filter((task) => !isTaskCompleted(task) && task.isOwner && !task.frequency);
}

/** Whole days from one ISO date to another (positive when `to` is later). */
export function daysBetween(from: string, to: string): number {
  const utc = (iso: string) => {
    const [y, m, d] = iso.slice(0, 10).split("-").map(Number);
    return Date.UTC(y, m - 1, d);
  };
  return Math.round((utc(to) - utc(from)) / 86_400_000);
}

/**
 * The write body that moves a task to another date: everything as it is, but
 * the due date, and the reminder date moved by the same number of days so a
 * reminder keeps its distance to the task instead of staying in the past.
 */
export function movedToDate(task: Task, date: string): TaskInput {
  const shift = task.dueDate ? daysBetween(task.dueDate, date) : 0;
  return {
    ...task,
    dueDate: date,
    reminderDate: task.reminderDate ? addDays(task.reminderDate, shift) : task.reminderDate,
  };
}

/** Weekday number with Sunday = 0, of the calendar date itself. */
function weekdayNumber(isoDate: string): number {
  const [y, m, d] = isoDate.slice(0, 10).split("-").map(Number);
  return new Date(Date.UTC(y, m - 1, d)).getUTCDay();
}

/** The seven ISO dates, Monday to Sunday, of the week that holds the date. */
export function weekOf(isoDate: string): string[] {
  const monday = addDays(isoDate, -((weekdayNumber(isoDate) + 6) % 7));
  return Array.from({ length: 7 }, (_, i) => addDays(monday, i));
}

export interface DayCounts {
  open: number;
  done: number;
  all: number;
}

export function dayCounts(day: readonly Task[]): DayCounts {
  const done = day.filter(isTaskCompleted).length;
  return { open: day.length - done, done, all: day.length };
}

export interface Glance {
  done: number;
  total: number;
  /** completed ÷ total; 0 for an empty day. */
  ratio: number;
  /** The rounded percentage shown in the ring. */
  percent: number;
  headline: string;
  recurring: number;
  focusSeconds: number;
}

export function glanceOf(day: readonly Task[]): Glance {
  const { done, all: total } = dayCounts(day);
  const ratio = total === 0 ? 0 : done / total;
  const headline = done === 0 ? "Ready for your first win" : done === total ? "Everything done" : "Nice progress";
  return {
    done,
    total,
    ratio,
    percent: Math.round(ratio * 100),
    headline,
    recurring: day.filter((task) => task.frequency).length,
    focusSeconds: day.reduce((sum, task) => sum + (task.totalFocusTimeSeconds || 0), 0),
  };
}

/** The focus goal in minutes: the streak's `qualifySeconds`, 900 when missing or 0. */
export function focusGoalMinutes(qualifySeconds: number | null | undefined): number {
  const seconds = typeof qualifySeconds === "number" && Number.isFinite(qualifySeconds) && qualifySeconds !== 0 ? qualifySeconds : 900;
  return Math.round(seconds / 60);
}
