// Tasks: single and repeating, expanded into one occurrence per date.
//
// A single task's occurrence id is the task's id. Each occurrence of a
// repeating task gets an id of its own the first time it is listed, kept for
// that date. Repetition: "daily"; "weekly" on `days_of_week` (1 = Monday …
// 7 = Sunday; the first date's weekday when empty); "monthly" on
// `day_of_month` (the first date's day when empty; in shorter months the
// month's last day). A repeating task without a date starts on the day it was
// created.
import { HttpError, bodyObject, numericParam, type Route } from "../http";
import {
  addDays,
  dateInZone,
  daysInMonth,
  isClockTime,
  isIsoDate,
  isoWeekday,
  type FakeDb,
  type FakeUser,
  type TaskSeries,
} from "../state";

const FREQUENCIES = ["", "daily", "weekly", "monthly"] as const;
type Frequency = (typeof FREQUENCIES)[number];

export function seriesStart(series: TaskSeries): string {
  return series.dueDate ?? series.createdAt.slice(0, 10);
}

export function occursOn(series: TaskSeries, date: string): boolean {
  if (series.frequency === "") return series.dueDate === date;
  const start = seriesStart(series);
  if (date < start || (series.until !== null && date > series.until) || series.exceptions.includes(date)) return false;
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

/** The occurrence id of a task on a date. */
export function occurrenceId(db: FakeDb, series: TaskSeries, date: string | null): number {
  if (series.frequency === "" || date === null) return series.id;
  const key = `${series.id}@${date}`;
  let id = db.occurrenceIds.get(key);
  if (id === undefined) {
    id = db.id();
    db.occurrenceIds.set(key, id);
    db.occurrences.set(id, { seriesId: series.id, date });
  }
  return id;
}

/** The task and date that an occurrence id names. */
function resolveOccurrence(db: FakeDb, id: number): { series: TaskSeries; date: string | null } {
  const occurrence = db.occurrences.get(id);
  if (occurrence) {
    const series = db.tasks.get(occurrence.seriesId);
    if (series) return { series, date: occurrence.date };
  } else {
    const series = db.tasks.get(id);
    if (series) return { series, date: series.frequency === "" ? series.dueDate : seriesStart(series) };
  }
  throw new HttpError(404, "Task not found.");
}

function canSee(series: TaskSeries, user: FakeUser): boolean {
  return series.ownerId === user.id || series.participantIds.includes(user.id);
}

function statusOn(series: TaskSeries, date: string | null): string {
  if (series.frequency === "" || date === null) return series.status;
  return series.occurrenceStatus[date] ?? "Pending";
}

/** One occurrence as the service sends it. */
export function wireTask(db: FakeDb, series: TaskSeries, date: string | null, viewer: FakeUser): Record<string, unknown> {
  const id = occurrenceId(db, series, date);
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
    status: statusOn(series, date),
    tags: series.tags,
    participants: series.participantIds.flatMap((userId) => {
      const p = db.users.get(userId);
      return p ? [{ user_id: p.id, first_name: p.firstName, last_name: p.lastName }] : [];
    }),
    is_owner: series.ownerId === viewer.id,
    created_at: series.createdAt,
    total_focus_time_seconds: db.focusRecord(series.ownerId).byOccurrence[String(id)] ?? 0,
    task_type_id: series.taskTypeId,
  };
}

function byDueTime(a: TaskSeries, b: TaskSeries): number {
  return (a.dueTime ?? "99:99").localeCompare(b.dueTime ?? "99:99") || a.id - b.id;
}

function visibleSeries(db: FakeDb, user: FakeUser): TaskSeries[] {
  return [...db.tasks.values()].filter((s) => canSee(s, user));
}

/** Reads a task write body; `current` fills nothing: the client sends every member. */
export function readTaskBody(db: FakeDb, owner: FakeUser, raw: unknown) {
  const b = bodyObject(raw);
  const text = (name: string) => {
    const v = b[name];
    if (v === undefined || v === null) return "";
    if (typeof v !== "string") throw new HttpError(400, `${name} must be text.`);
    return v;
  };
  const title = text("title").trim();
  if (title === "") throw new HttpError(400, "Title is required.");
  const dateOrNull = (name: string) => {
    const v = b[name];
    if (v === undefined || v === null || v === "") return null;
    if (!isIsoDate(v)) throw new HttpError(400, `${name} must be a date (YYYY-MM-DD).`);
    return v;
  };
  const timeOrNull = (name: string) => {
    const v = b[name];
    if (v === undefined || v === null || v === "") return null;
    if (!isClockTime(v)) throw new HttpError(400, `${name} must be a time (HH:MM).`);
    return v;
  };
  const frequency = (b.frequency ?? "") as Frequency;
  if (!FREQUENCIES.includes(frequency)) throw new HttpError(400, "frequency must be daily, weekly, monthly or empty.");
  const daysOfWeek = text("days_of_week");
  if (daysOfWeek !== "" && !/^[1-7](,[1-7])*$/.test(daysOfWeek)) throw new HttpError(400, "days_of_week must list 1–7.");
  let dayOfMonth: number | null = null;
  if (b.day_of_month !== undefined && b.day_of_month !== null) {
    const n = Number(b.day_of_month);
    if (!Number.isInteger(n) || n < 1 || n > 31) throw new HttpError(400, "day_of_month must be 1 to 31.");
    dayOfMonth = n;
  }
  const tags = b.tags === undefined || b.tags === null ? [] : b.tags;
  if (!Array.isArray(tags)) throw new HttpError(400, "tags must be a list.");
  let taskTypeId: number | null = null;
  if (b.task_type_id !== undefined && b.task_type_id !== null) {
    const n = Number(b.task_type_id);
    if (!Number.isInteger(n) || n < 1 || n > 10) throw new HttpError(400, "task_type_id must be 1 to 10.");
    taskTypeId = n;
  }
  let participantIds: number[] | undefined;
  if (b.participant_ids !== undefined) {
    if (!Array.isArray(b.participant_ids) || !b.participant_ids.every((id) => Number.isInteger(id))) {
      throw new HttpError(400, "participant_ids must be a list of user ids.");
    }
    const friends = new Set(db.friendIds(owner.id));
    if (!b.participant_ids.every((id) => friends.has(id as number))) {
      throw new HttpError(400, "Tasks can only be shared with friends.");
    }
    participantIds = [...new Set(b.participant_ids as number[])];
  }
  const status = text("status") || "Pending";
  return {
    title,
    description: text("description"),
    notes: text("notes"),
    dueDate: dateOrNull("due_date"),
    dueTime: timeOrNull("due_time"),
    reminderDate: dateOrNull("reminder_date"),
    reminderTime: timeOrNull("reminder_time"),
    frequency,
    daysOfWeek,
    dayOfMonth,
    status,
    tags,
    taskTypeId,
    participantIds,
  };
}

/** Adds a task (also used by seeding). */
export function createTask(db: FakeDb, owner: FakeUser, fields: ReturnType<typeof readTaskBody>): TaskSeries {
  const series: TaskSeries = {
    id: db.id(),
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
    occurrenceStatus: {},
    tags: fields.tags,
    taskTypeId: fields.taskTypeId,
    participantIds: fields.participantIds ?? [],
    createdAt: db.now().toISOString(),
    exceptions: [],
    until: null,
  };
  if (series.frequency !== "") {
    const start = seriesStart(series);
    if (fields.status !== "Pending") series.occurrenceStatus[start] = fields.status;
  }
  db.tasks.set(series.id, series);
  return series;
}

/** The first date on or after `from` (within a year) on which the task occurs. */
function nextOccurrence(series: TaskSeries, from: string): string | null {
  const start = seriesStart(series);
  let date = from > start ? from : start;
  for (let i = 0; i < 400; i++, date = addDays(date, 1)) if (occursOn(series, date)) return date;
  return null;
}

function owned(series: TaskSeries, user: FakeUser): void {
  if (series.ownerId !== user.id) throw new HttpError(403, "Only the task’s owner can change it.");
}

export const taskRoutes: Route[] = [
  {
    method: "GET",
    path: "/tasks/by-date",
    handle({ db, query, user }) {
      const date = query.get("date");
      if (!isIsoDate(date)) throw new HttpError(400, "date must be a date (YYYY-MM-DD).");
      return visibleSeries(db, user)
        .filter((s) => occursOn(s, date))
        .sort(byDueTime)
        .map((s) => wireTask(db, s, date, user));
    },
  },
  {
    method: "GET",
    path: "/tasks/undated",
    handle({ db, query, user }) {
      const status = query.get("status") ?? "open";
      if (status !== "open" && status !== "all") throw new HttpError(400, "status must be open or all.");
      return visibleSeries(db, user)
        .filter((s) => s.frequency === "" && s.dueDate === null)
        .filter((s) => status === "all" || s.status.toLowerCase() !== "completed")
        .map((s) => wireTask(db, s, null, user));
    },
  },
  {
    method: "GET",
    path: "/tasks/shared",
    handle({ db, user }) {
      const today = dateInZone(db.now(), user.timezone);
      return [...db.tasks.values()]
        .filter((s) => s.ownerId !== user.id && s.participantIds.includes(user.id))
        .flatMap((s) => {
          const date = s.frequency === "" ? s.dueDate : nextOccurrence(s, today);
          return s.frequency !== "" && date === null ? [] : [wireTask(db, s, date, user)];
        });
    },
  },
  {
    method: "GET",
    path: "/tasks",
    handle({ db, user }) {
      return visibleSeries(db, user).flatMap((s) => {
        if (s.frequency === "") return [wireTask(db, s, s.dueDate, user)];
        const dates = new Set([seriesStart(s)]);
        for (const [key] of db.occurrenceIds) if (key.startsWith(`${s.id}@`)) dates.add(key.split("@")[1]);
        return [...dates].filter((d) => occursOn(s, d)).sort().map((d) => wireTask(db, s, d, user));
      });
    },
  },
  {
    method: "POST",
    path: "/tasks",
    handle({ db, body, user }) {
      const series = createTask(db, user, readTaskBody(db, user, body));
      const date = series.frequency === "" ? series.dueDate : nextOccurrence(series, seriesStart(series));
      return wireTask(db, series, date, user);
    },
  },
  {
    method: "PUT",
    path: "/tasks/:id",
    handle(ctx) {
      const { db, user } = ctx;
      const { series, date } = resolveOccurrence(db, numericParam(ctx, "id"));
      owned(series, user);
      const fields = readTaskBody(db, user, ctx.body);
      const wasRepeating = series.frequency !== "";
      Object.assign(series, {
        title: fields.title,
        description: fields.description,
        notes: fields.notes,
        dueTime: fields.dueTime,
        reminderDate: fields.reminderDate,
        reminderTime: fields.reminderTime,
        daysOfWeek: fields.daysOfWeek,
        dayOfMonth: fields.dayOfMonth,
        tags: fields.tags,
        taskTypeId: fields.taskTypeId,
      });
      if (fields.participantIds !== undefined) series.participantIds = fields.participantIds;
      series.frequency = fields.frequency;
      let shownDate: string | null;
      if (fields.frequency === "") {
        // A single task (or a repeating one made single) lives on the date sent.
        series.dueDate = fields.dueDate;
        series.status = fields.status;
        shownDate = series.dueDate;
      } else {
        // A repeating task: the status belongs to this occurrence; a new date
        // moves the whole series to start there.
        if (!wasRepeating || (fields.dueDate !== null && fields.dueDate !== date)) {
          series.dueDate = fields.dueDate ?? date;
          series.exceptions = [];
          series.until = null;
        }
        shownDate = wasRepeating && date !== null && occursOn(series, date) ? date : nextOccurrence(series, seriesStart(series));
        if (shownDate !== null) series.occurrenceStatus[shownDate] = fields.status;
      }
      return wireTask(db, series, shownDate, user);
    },
  },
  {
    method: "DELETE",
    path: "/tasks/:id",
    handle(ctx) {
      const { db, query, user } = ctx;
      const { series, date: ownDate } = resolveOccurrence(db, numericParam(ctx, "id"));
      owned(series, user);
      const mode = query.get("mode") ?? "single";
      if (mode !== "single" && mode !== "future" && mode !== "all") {
        throw new HttpError(400, "mode must be single, future or all.");
      }
      const dueDate = query.get("due_date");
      if (dueDate !== null && !isIsoDate(dueDate)) throw new HttpError(400, "due_date must be a date (YYYY-MM-DD).");
      const date = dueDate ?? ownDate;
      if (series.frequency === "" || mode === "all" || date === null) {
        db.tasks.delete(series.id);
      } else if (mode === "single") {
        series.exceptions.push(date);
      } else {
        series.until = addDays(date, -1);
        if (series.until < seriesStart(series)) db.tasks.delete(series.id);
      }
      return { deleted: true };
    },
  },
];
