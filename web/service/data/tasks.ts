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

function seriesFrom(row: Row, participantIds: number[]): TaskSeries {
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
    participantIds,
    createdAt: row.created_at,
    until: row.until,
  };
}

/** The tasks of these rows, with their participants read in one statement for all of them. */
async function seriesList(db: ServiceDb, rows: unknown[]): Promise<TaskSeries[]> {
  const list = rows as Row[];
  if (list.length === 0) return [];
  const ids = db.oneOf("task_id", list.map((row) => row.id));
  const people = new Map<number, number[]>();
  for (const p of await db.q(`SELECT task_id, user_id FROM task_participants WHERE ${ids.sql} ORDER BY task_id, position`).all(ids.value)) {
    const some = people.get(p.task_id);
    if (some) some.push(p.user_id);
    else people.set(p.task_id, [p.user_id]);
  }
  return list.map((row) => seriesFrom(row, people.get(row.id) ?? []));
}

export async function taskById(db: ServiceDb, id: number): Promise<TaskSeries | undefined> {
  const row = await db.q("SELECT * FROM tasks WHERE id = ?").get(id) as Row | undefined;
  return row && (await seriesList(db, [row]))[0];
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

/**
 * Writes back a task changed in place; its participants only when they are
 * not those it was read with (`before`). Rewriting the same rows would be a
 * write where others read (on PostgreSQL, serialisable changes of other
 * people's tasks would run again for it).
 */
export async function saveTask(db: ServiceDb, series: TaskSeries, before?: readonly number[]): Promise<void> {
  await db.q(
    `UPDATE tasks SET title = @title, description = @description, notes = @notes, due_date = @dueDate, due_time = @dueTime,
       reminder_date = @reminderDate, reminder_time = @reminderTime, frequency = @frequency, days_of_week = @daysOfWeek,
       day_of_month = @dayOfMonth, status = @status, tags = @tags, task_type_id = @taskTypeId, until = @until
     WHERE id = @id`,
  ).run(columns(series));
  const same = before !== undefined && before.length === series.participantIds.length && before.every((id, i) => id === series.participantIds[i]);
  if (!same) await saveParticipants(db, series);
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

/**
 * The task and date that an occurrence id names (one statement): a repeating
 * task's occurrence, or else a task by its own id.
 */
export async function resolveOccurrence(db: ServiceDb, id: number): Promise<{ series: TaskSeries; date: string | null }> {
  const row = await db
    .q(
      `SELECT tasks.*, task_occurrences.date AS occurrence_date, 1 AS by_occurrence
       FROM task_occurrences JOIN tasks ON tasks.id = task_occurrences.task_id WHERE task_occurrences.id = @id
       UNION ALL
       SELECT tasks.*, NULL AS occurrence_date, 0 AS by_occurrence FROM tasks
       WHERE tasks.id = @id AND NOT EXISTS (SELECT 1 FROM task_occurrences WHERE task_occurrences.id = @id)`,
    )
    .get({ id }) as Row | undefined;
  if (!row) throw new HttpError(404, "Task not found.");
  const [series] = await seriesList(db, [row]);
  if (row.by_occurrence) return { series, date: row.occurrence_date };
  return { series, date: series.frequency === "" ? series.dueDate : seriesStart(series) };
}

export async function setStatusOn(db: ServiceDb, series: TaskSeries, date: string, status: string): Promise<void> {
  await db.q("INSERT INTO task_occurrence_status (task_id, date, status) VALUES (?, ?, ?) ON CONFLICT (task_id, date) DO UPDATE SET status = excluded.status").run(
    series.id,
    date,
    status,
  );
}

/** A task on a date (or on none), as a reply lists it. */
export interface Shown {
  series: TaskSeries;
  date: string | null;
}

const key = (taskId: number, date: string) => `${taskId} ${date}`;

/**
 * Occurrences as the service sends them, in the order given. What each needs
 * besides its task (its occurrence id and status, its participants' names,
 * the seconds focused on it) is read in a few statements for all of them,
 * not a few for each: an occurrence seen for the first time gets its id here,
 * in the order given.
 */
export async function wireTasks(db: ServiceDb, shown: readonly Shown[], viewer: UserRecord): Promise<Record<string, unknown>[]> {
  if (shown.length === 0) return [];
  const repeatingOn = new Map<string, Set<number>>();
  for (const { series, date } of shown) {
    if (series.frequency === "" || date === null) continue;
    const ids = repeatingOn.get(date) ?? new Set<number>();
    ids.add(series.id);
    repeatingOn.set(date, ids);
  }
  const keptIds = new Map<string, number>();
  const statuses = new Map<string, TaskStatus>();
  for (const [date, ids] of repeatingOn) {
    // The occurrences' ids and their statuses on the date, in one statement.
    const tasks = db.oneOf("task_id", [...ids]);
    const rows = await db
      .q(
        `SELECT task_id, id, NULL AS status FROM task_occurrences WHERE date = ? AND ${tasks.sql}
         UNION ALL SELECT task_id, NULL AS id, status FROM task_occurrence_status WHERE date = ? AND ${tasks.sql}`,
      )
      .all(date, tasks.value, date, tasks.value);
    for (const row of rows) {
      if (row.status === null) keptIds.set(key(row.task_id, date), row.id);
      else statuses.set(key(row.task_id, date), storedStatus(row.status));
    }
  }
  const occurrenceIds: number[] = [];
  for (const { series, date } of shown) {
    if (series.frequency === "" || date === null) {
      occurrenceIds.push(series.id);
      continue;
    }
    let id = keptIds.get(key(series.id, date));
    if (id === undefined) {
      id = await db.id();
      // Two views of one day at once may both give it an id: the second
      // meets the first's key and runs again, reading the id kept.
      await db.q("INSERT INTO task_occurrences (id, task_id, date) VALUES (?, ?, ?) ON CONFLICT (task_id, date) DO NOTHING").run(id, series.id, date);
      keptIds.set(key(series.id, date), id);
    }
    occurrenceIds.push(id);
  }
  const people = new Map<number, Record<string, unknown>>();
  const participantIds = [...new Set(shown.flatMap(({ series }) => series.participantIds))];
  if (participantIds.length > 0) {
    const ids = db.oneOf("id", participantIds);
    for (const p of await db.q(`SELECT id, first_name, last_name FROM users WHERE ${ids.sql}`).all(ids.value)) {
      people.set(p.id, { user_id: p.id, first_name: p.first_name, last_name: p.last_name });
    }
  }
  // Seconds are kept per owner: the owners' seconds on the occurrences, in
  // one statement (an owner's seconds on another's occurrence are not shown).
  const focused = new Map<string, number>();
  const owners = db.oneOf("user_id", [...new Set(shown.map(({ series }) => series.ownerId))]);
  const occurrences = db.oneOf("occurrence_id", [...new Set(occurrenceIds)]);
  for (const row of await db.q(`SELECT user_id, occurrence_id, seconds FROM focus_task_seconds WHERE ${owners.sql} AND ${occurrences.sql}`).all(owners.value, occurrences.value)) {
    focused.set(`${row.user_id} ${row.occurrence_id}`, row.seconds);
  }
  return shown.map(({ series, date }, i) => {
    const id = occurrenceIds[i];
    let reminderDate = series.reminderDate;
    if (series.frequency !== "" && date !== null && series.reminderDate && series.dueDate) {
      const shift = Math.round((Date.parse(series.reminderDate) - Date.parse(series.dueDate)) / 86_400_000);
      reminderDate = addDays(date, shift);
    } else if (!reminderDate && series.reminderTime) {
      reminderDate = date;
    }
    const repeating = series.frequency !== "" && date !== null;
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
      status: repeating ? (statuses.get(key(series.id, date)) ?? "Pending") : series.status,
      tags: series.tags,
      participants: series.participantIds.flatMap((userId) => people.get(userId) ?? []),
      is_owner: series.ownerId === viewer.id,
      created_at: series.createdAt,
      total_focus_time_seconds: focused.get(`${series.ownerId} ${id}`) ?? 0,
      task_type_id: series.taskTypeId,
    };
  });
}

/** One occurrence as the service sends it. */
export async function wireTask(db: ServiceDb, series: TaskSeries, date: string | null, viewer: UserRecord): Promise<Record<string, unknown>> {
  return (await wireTasks(db, [{ series, date }], viewer))[0];
}

export function byDueTime(a: TaskSeries, b: TaskSeries): number {
  return (a.dueTime ?? "99:99").localeCompare(b.dueTime ?? "99:99") || a.id - b.id;
}

/**
 * The user's own tasks and the ones shared with them that match `where` (on
 * the task's columns; a list: those that match any, each looked up on its
 * own), in id order.
 */
export async function visible(db: ServiceDb, user: UserRecord, where: string | readonly string[], params: Record<string, unknown> = {}): Promise<TaskSeries[]> {
  const alternatives = typeof where === "string" ? [where] : where;
  const own = alternatives.map((w) => `SELECT * FROM tasks WHERE owner_id = @user AND ${w}`);
  const shared = alternatives.map(
    (w) => `SELECT tasks.* FROM task_participants JOIN tasks ON tasks.id = task_participants.task_id
       WHERE task_participants.user_id = @user AND tasks.owner_id <> @user AND ${w}`,
  );
  const rows = await db.q(`${[...own, ...shared].join("\n       UNION ALL\n       ")}\n       ORDER BY id`).all({ ...params, user: user.id });
  return await seriesList(db, rows);
}

/**
 * The tasks the user sees on a date: single ones on it, and repeating ones
 * whose span holds it and whose rule puts an occurrence on it, less the
 * dates removed from them (one statement for all of them, and one for their
 * participants).
 */
export async function onDate(db: ServiceDb, user: UserRecord, date: string): Promise<TaskSeries[]> {
  const tasks = await visible(
    db,
    user,
    [
      "frequency = '' AND due_date = @date",
      `frequency <> '' AND coalesce(due_date, substr(created_at, 1, 10)) <= @date AND (until IS NULL OR until >= @date)
         AND NOT EXISTS (SELECT 1 FROM task_exceptions WHERE task_exceptions.task_id = tasks.id AND task_exceptions.date = @date)`,
    ],
    { date },
  );
  return tasks.filter((series) => series.frequency === "" || ruleHolds(series, date));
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
