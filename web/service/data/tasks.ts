// Tasks as the service keeps them: single and repeating, expanded into one
// occurrence per date.
//
// A single task's occurrence id is the task's id. Each occurrence of a
// repeating task gets an id of its own the first time it is listed, kept for
// that date. Repetition: "daily"; "weekly" on `days_of_week` (1 = Monday …
// 7 = Sunday; the first date's weekday when empty); "monthly" on
// `day_of_month` (the first date's day when empty; in shorter months the
// month's last day). A repeating task without a date starts on the day it was
// created.
import { HttpError } from "../http";
import {
  addDays,
  daysInMonth,
  isoWeekday,
  type ServiceDb,
  type UserRecord,
  type TaskSeries,
} from "../state";
import { storedTags } from "../validation";
import { shiftDate } from "../dates";
import { focusedOn } from "./focus";

export const FREQUENCIES = ["", "daily", "weekly", "monthly"] as const;
export type Frequency = (typeof FREQUENCIES)[number];
export const STATUSES = ["Pending", "Completed"] as const;
export type TaskStatus = (typeof STATUSES)[number];

/**
 * A status as stored: earlier versions kept any text, so anything but the two
 * statuses reads as Pending (or Completed, whatever its case).
 */
function storedStatus(value: unknown): TaskStatus {
  return typeof value === "string" && value.toLowerCase() === "completed" ? "Completed" : "Pending";
}

export function seriesStart(series: TaskSeries): string {
  return series.dueDate ?? series.createdAt.slice(0, 10);
}

type Row = Record<string, any>;

async function seriesFrom(db: ServiceDb, row: Row): Promise<TaskSeries> {
  const participants = await db.q("SELECT user_id FROM task_participants WHERE task_id = ? ORDER BY position").all(row.id);
  return {
    id: row.id,
    ownerId: row.owner_id,
    title: row.title,
    description: row.description,
    notes: row.notes,
    dueDate: row.due_date,
    dueTime: row.due_time,
    reminderDate: row.reminder_date,
    reminderTime: row.reminder_time,
    frequency: row.frequency,
    daysOfWeek: row.days_of_week,
    dayOfMonth: row.day_of_month,
    status: storedStatus(row.status),
    tags: storedTags(row.tags),
    taskTypeId: row.task_type_id,
    participantIds: participants.map((p) => p.user_id),
    createdAt: row.created_at,
    until: row.until,
  };
}

async function seriesList(db: ServiceDb, rows: unknown[]): Promise<TaskSeries[]> {
  const list: TaskSeries[] = [];
  for (const row of rows as Row[]) list.push(await seriesFrom(db, row));
  return list;
}

export async function taskById(db: ServiceDb, id: number): Promise<TaskSeries | undefined> {
  const row = await db.q("SELECT * FROM tasks WHERE id = ?").get(id) as Row | undefined;
  return row && await seriesFrom(db, row);
}

function columns(series: TaskSeries): Record<string, unknown> {
  return {
    id: series.id,
    owner: series.ownerId,
    title: series.title,
    description: series.description,
    notes: series.notes,
    dueDate: series.dueDate,
    dueTime: series.dueTime,
    reminderDate: series.reminderDate,
    reminderTime: series.reminderTime,
    frequency: series.frequency,
    daysOfWeek: series.daysOfWeek,
    dayOfMonth: series.dayOfMonth,
    status: series.status,
    tags: JSON.stringify(series.tags),
    taskTypeId: series.taskTypeId,
    createdAt: series.createdAt,
    until: series.until,
  };
}

async function saveParticipants(db: ServiceDb, series: TaskSeries): Promise<void> {
  await db.q("DELETE FROM task_participants WHERE task_id = ?").run(series.id);
  for (const [position, userId] of series.participantIds.entries()) {
    await db.q("INSERT INTO task_participants (task_id, user_id, position) VALUES (?, ?, ?) ON CONFLICT DO NOTHING").run(series.id, userId, position);
  }
}

async function insertTask(db: ServiceDb, series: TaskSeries): Promise<void> {
  await db.q(
    `INSERT INTO tasks (id, owner_id, title, description, notes, due_date, due_time, reminder_date, reminder_time, frequency,
       days_of_week, day_of_month, status, tags, task_type_id, created_at, until)
     VALUES (@id, @owner, @title, @description, @notes, @dueDate, @dueTime, @reminderDate, @reminderTime, @frequency,
       @daysOfWeek, @dayOfMonth, @status, @tags, @taskTypeId, @createdAt, @until)`,
  ).run(columns(series));
  await saveParticipants(db, series);
}

/** Writes back a task changed in place. */
export async function saveTask(db: ServiceDb, series: TaskSeries): Promise<void> {
  await db.q(
    `UPDATE tasks SET title = @title, description = @description, notes = @notes, due_date = @dueDate, due_time = @dueTime,
       reminder_date = @reminderDate, reminder_time = @reminderTime, frequency = @frequency, days_of_week = @daysOfWeek,
       day_of_month = @dayOfMonth, status = @status, tags = @tags, task_type_id = @taskTypeId, until = @until
     WHERE id = @id`,
  ).run(columns(series));
  await saveParticipants(db, series);
}

/** Removes a task with its occurrences; links to it stay, unanswered. */
export async function deleteTask(db: ServiceDb, id: number): Promise<void> {
  for (const table of ["task_participants", "task_occurrence_status", "task_exceptions", "task_occurrences"]) {
    await db.q(`DELETE FROM ${table} WHERE task_id = ?`).run(id);
  }
  await db.q("DELETE FROM tasks WHERE id = ?").run(id);
}

async function isException(db: ServiceDb, series: TaskSeries, date: string): Promise<boolean> {
  return (await db.q("SELECT 1 FROM task_exceptions WHERE task_id = ? AND date = ?").get(series.id, date)) !== undefined;
}

/** The dates removed from a repeating task. */
async function exceptionsOf(db: ServiceDb, series: TaskSeries): Promise<Set<string>> {
  if (series.frequency === "") return new Set();
  return new Set((await db.q("SELECT date FROM task_exceptions WHERE task_id = ?").all(series.id)).map((row) => row.date as string));
}

/** Whether the task's rule puts an occurrence on the date (removed dates aside). */
function ruleHolds(series: TaskSeries, date: string): boolean {
  if (series.frequency === "") return series.dueDate === date;
  const start = seriesStart(series);
  if (date < start || (series.until !== null && date > series.until)) return false;
  switch (series.frequency) {
    case "daily":
      return true;
    case "weekly": {
      const days = series.daysOfWeek.split(",").map((d) => Number(d.trim())).filter((d) => d >= 1 && d <= 7);
      return (days.length > 0 ? days : [isoWeekday(start)]).includes(isoWeekday(date));
    }
    case "monthly": {
      const wanted = series.dayOfMonth ?? Number(start.slice(8, 10));
      return Number(date.slice(8, 10)) === Math.min(wanted, daysInMonth(date));
    }
  }
}

function occursGiven(series: TaskSeries, date: string, removed: Set<string>): boolean {
  return ruleHolds(series, date) && !removed.has(date);
}

/** Those of the dates on which the task occurs. */
export async function datesOccurring(db: ServiceDb, series: TaskSeries, dates: Iterable<string>): Promise<string[]> {
  const removed = await exceptionsOf(db, series);
  return [...dates].filter((date) => occursGiven(series, date, removed));
}

export async function occursOn(db: ServiceDb, series: TaskSeries, date: string): Promise<boolean> {
  if (!ruleHolds(series, date)) return false;
  return series.frequency === "" || !(await isException(db, series, date));
}

/** The people a task is shared with, as the service sends them. */
async function participantsOf(db: ServiceDb, series: TaskSeries): Promise<Record<string, unknown>[]> {
  const people: Record<string, unknown>[] = [];
  for (const userId of series.participantIds) {
    const p = await db.user(userId);
    if (p) people.push({ user_id: p.id, first_name: p.firstName, last_name: p.lastName });
  }
  return people;
}

/** The occurrence id of a task on a date. */
export async function occurrenceId(db: ServiceDb, series: TaskSeries, date: string | null): Promise<number> {
  if (series.frequency === "" || date === null) return series.id;
  const kept = await db.q("SELECT id FROM task_occurrences WHERE task_id = ? AND date = ?").get(series.id, date) as Row | undefined;
  if (kept) return kept.id;
  const id = await db.id();
  await db.q("INSERT INTO task_occurrences (id, task_id, date) VALUES (?, ?, ?)").run(id, series.id, date);
  return id;
}

/** The task and date that an occurrence id names. */
export async function resolveOccurrence(db: ServiceDb, id: number): Promise<{ series: TaskSeries; date: string | null }> {
  const occurrence = await db.q("SELECT task_id, date FROM task_occurrences WHERE id = ?").get(id) as Row | undefined;
  if (occurrence) {
    const series = await taskById(db, occurrence.task_id);
    if (series) return { series, date: occurrence.date };
  } else {
    const series = await taskById(db, id);
    if (series) return { series, date: series.frequency === "" ? series.dueDate : seriesStart(series) };
  }
  throw new HttpError(404, "Task not found.");
}

async function statusOn(db: ServiceDb, series: TaskSeries, date: string | null): Promise<string> {
  if (series.frequency === "" || date === null) return series.status;
  const kept = await db.q("SELECT status FROM task_occurrence_status WHERE task_id = ? AND date = ?").get(series.id, date) as Row | undefined;
  return storedStatus(kept?.status);
}

export async function setStatusOn(db: ServiceDb, series: TaskSeries, date: string, status: string): Promise<void> {
  await db.q("INSERT INTO task_occurrence_status (task_id, date, status) VALUES (?, ?, ?) ON CONFLICT (task_id, date) DO UPDATE SET status = excluded.status").run(
    series.id,
    date,
    status,
  );
}

/** One occurrence as the service sends it. */
export async function wireTask(db: ServiceDb, series: TaskSeries, date: string | null, viewer: UserRecord): Promise<Record<string, unknown>> {
  const id = await occurrenceId(db, series, date);
  let reminderDate = series.reminderDate;
  if (series.frequency !== "" && date !== null && series.reminderDate && series.dueDate) {
    const shift = Math.round((Date.parse(series.reminderDate) - Date.parse(series.dueDate)) / 86_400_000);
    reminderDate = addDays(date, shift);
  } else if (!reminderDate && series.reminderTime) {
    reminderDate = date;
  }
  return {
    id,
    task_id: series.id,
    title: series.title,
    description: series.description,
    notes: series.notes,
    due_at: date ? `${date}T${series.dueTime ?? "00:00"}:00` : null,
    reminder_time: reminderDate ? `${reminderDate}T${series.reminderTime ?? "00:00"}:00` : null,
    frequency: series.frequency || null,
    days_of_week: series.daysOfWeek || null,
    day_of_month: series.dayOfMonth,
    status: await statusOn(db, series, date),
    tags: series.tags,
    participants: await participantsOf(db, series),
    is_owner: series.ownerId === viewer.id,
    created_at: series.createdAt,
    total_focus_time_seconds: await focusedOn(db, series.ownerId, id),
    task_type_id: series.taskTypeId,
  };
}

export function byDueTime(a: TaskSeries, b: TaskSeries): number {
  return (a.dueTime ?? "99:99").localeCompare(b.dueTime ?? "99:99") || a.id - b.id;
}

/**
 * The user's own tasks and the ones shared with them that match `where` (on
 * the task's columns), in id order.
 */
export async function visible(db: ServiceDb, user: UserRecord, where: string, params: Record<string, unknown> = {}): Promise<TaskSeries[]> {
  const rows = await db
    .q(
      `SELECT * FROM tasks WHERE owner_id = @user AND ${where}
       UNION ALL
       SELECT tasks.* FROM task_participants JOIN tasks ON tasks.id = task_participants.task_id
       WHERE task_participants.user_id = @user AND tasks.owner_id <> @user AND ${where}
       ORDER BY id`,
    )
    .all({ ...params, user: user.id });
  return await seriesList(db, rows);
}

/** The tasks the user sees on a date: single ones on it, and repeating ones whose span holds it. */
export async function onDate(db: ServiceDb, user: UserRecord, date: string): Promise<TaskSeries[]> {
  const single = await visible(db, user, "frequency = '' AND due_date = @date", { date });
  const repeating: TaskSeries[] = [];
  const spanning = await visible(
    db,
    user,
    "frequency <> '' AND coalesce(due_date, substr(created_at, 1, 10)) <= @date AND (until IS NULL OR until >= @date)",
    { date },
  );
  for (const series of spanning) if (await occursOn(db, series, date)) repeating.push(series);
  return [...single, ...repeating].sort((a, b) => a.id - b.id);
}

/** What a task is made or changed with (read from a request by task-input.ts). */
export interface TaskFields {
  title: string;
  description: string;
  notes: string;
  dueDate: string | null;
  dueTime: string | null;
  reminderDate: string | null;
  reminderTime: string | null;
  frequency: Frequency;
  daysOfWeek: string;
  dayOfMonth: number | null;
  status: TaskStatus;
  tags: unknown[];
  taskTypeId: number | null;
  /** Left out: unchanged. */
  participantIds: number[] | undefined;
}

/** Adds a task (also used by seeding). */
export async function createTask(db: ServiceDb, owner: UserRecord, fields: TaskFields): Promise<TaskSeries> {
  const series: TaskSeries = {
    id: await db.id(),
    ownerId: owner.id,
    title: fields.title,
    description: fields.description,
    notes: fields.notes,
    dueDate: fields.dueDate,
    dueTime: fields.dueTime,
    reminderDate: fields.reminderDate,
    reminderTime: fields.reminderTime,
    frequency: fields.frequency,
    daysOfWeek: fields.daysOfWeek,
    dayOfMonth: fields.dayOfMonth,
    status: fields.frequency === "" ? fields.status : "Pending",
    tags: fields.tags,
    taskTypeId: fields.taskTypeId,
    participantIds: fields.participantIds ?? [],
    createdAt: db.now().toISOString(),
    until: null,
  };
  await insertTask(db, series);
  if (series.frequency !== "" && fields.status !== "Pending") await setStatusOn(db, series, seriesStart(series), fields.status);
  return series;
}

/** The first date on or after `from` (within a year) on which the task occurs. */
export async function nextOccurrence(db: ServiceDb, series: TaskSeries, from: string): Promise<string | null> {
  const start = seriesStart(series);
  let date: string | null = from > start ? from : start;
  const removed = await exceptionsOf(db, series);
  for (let i = 0; i < 400 && date !== null; i++, date = shiftDate(date, 1)) if (occursGiven(series, date, removed)) return date;
  return null;
}

/** The tasks shared with the user by others, in id order. */
export async function sharedWith(db: ServiceDb, user: UserRecord): Promise<TaskSeries[]> {
  const rows = await db
    .q(
      `SELECT tasks.* FROM task_participants JOIN tasks ON tasks.id = task_participants.task_id
       WHERE task_participants.user_id = ? AND tasks.owner_id <> task_participants.user_id ORDER BY tasks.id`,
    )
    .all(user.id);
  return await seriesList(db, rows);
}

/** Ends the sharing between two people: neither's tasks list the other as a participant any more. */
export async function endSharing(db: ServiceDb, a: number, b: number): Promise<void> {
  await db.q(
    `DELETE FROM task_participants
     WHERE (user_id = @b AND task_id IN (SELECT id FROM tasks WHERE owner_id = @a))
        OR (user_id = @a AND task_id IN (SELECT id FROM tasks WHERE owner_id = @b))`,
  ).run({ a, b });
}

/** The dates a repeating task's occurrences have been given ids for. */
export async function occurrenceDates(db: ServiceDb, taskId: number): Promise<string[]> {
  return (await db.q("SELECT date FROM task_occurrences WHERE task_id = ?").all(taskId) as Row[]).map((row) => row.date);
}

/** Brings back every removed date of a repeating task. */
export async function clearExceptions(db: ServiceDb, taskId: number): Promise<void> {
  await db.q("DELETE FROM task_exceptions WHERE task_id = ?").run(taskId);
}

/** Removes one date of a repeating task. */
export async function addException(db: ServiceDb, taskId: number, date: string): Promise<void> {
  await db.q("INSERT INTO task_exceptions (task_id, date) VALUES (?, ?) ON CONFLICT DO NOTHING").run(taskId, date);
}
