// Tasks: the routes. How tasks are kept and expanded is data/tasks.ts.
import { z } from "zod";
import { HttpError, numericParam, type Route } from "../http";
import { addDays, dateInZone, type TaskSeries, type UserRecord } from "../state";
import { isoDate, readQuery } from "../validation";
import { readTaskBody } from "../task-input";
import {
  addException,
  byDueTime,
  clearExceptions,
  createTask,
  deleteTask,
  nextOccurrence,
  occurrenceDates,
  datesOccurring,
  occursOn,
  onDate,
  resolveOccurrence,
  saveTask,
  seriesStart,
  setStatusOn,
  sharedWith,
  visible,
  wireTask,
  wireTasks,
  type Shown,
} from "../data/tasks";
import { entitiesFromTask } from "../understanding/entities";

/**
 * Lets only the owner change a task. Someone it is not shared with is answered
 * as for a task that does not exist, so ids cannot be probed.
 */
function owned(series: TaskSeries, user: UserRecord): void {
  if (series.ownerId === user.id) return;
  if (!series.participantIds.includes(user.id)) throw new HttpError(404, "Task not found.");
  throw new HttpError(403, "Only the task’s owner can change it.");
}


const byDateQuery = z.object({ date: isoDate("date must be a date (YYYY-MM-DD).") });
const undatedQuery = z.object({ status: z.enum(["open", "all"], { error: "status must be open or all." }).optional() });
const deleteQuery = z.object({
  mode: z.enum(["single", "future", "all"], { error: "mode must be single, future or all." }).optional(),
  due_date: isoDate("due_date must be a date (YYYY-MM-DD).").optional(),
});

export const taskRoutes: Route[] = [
  {
    method: "GET",
    path: "/tasks/by-date",
    async handle({ db, query, user }) {
      const { date } = readQuery(byDateQuery, query);
      const tasks = (await onDate(db, user, date)).sort(byDueTime);
      return await wireTasks(db, tasks.map((series) => ({ series, date })), user);
    },
  },
  {
    method: "GET",
    path: "/tasks/undated",
    async handle({ db, query, user }) {
      const { status = "open" } = readQuery(undatedQuery, query);
      const tasks = (await visible(db, user, "frequency = '' AND due_date IS NULL")).filter(
        (s) => status === "all" || s.status.toLowerCase() !== "completed",
      );
      return await wireTasks(db, tasks.map((series) => ({ series, date: null })), user);
    },
  },
  {
    method: "GET",
    path: "/tasks/shared",
    async handle({ db, user }) {
      const today = dateInZone(db.now(), user.timezone);
      const shown: Shown[] = [];
      for (const s of await sharedWith(db, user)) {
        const date = s.frequency === "" ? s.dueDate : await nextOccurrence(db, s, today);
        if (s.frequency === "" || date !== null) shown.push({ series: s, date });
      }
      return await wireTasks(db, shown, user);
    },
  },
  {
    method: "GET",
    path: "/tasks",
    async handle({ db, user }) {
      const shown: Shown[] = [];
      for (const s of await visible(db, user, "1 = 1")) {
        if (s.frequency === "") {
          shown.push({ series: s, date: s.dueDate });
          continue;
        }
        const dates = new Set([seriesStart(s), ...(await occurrenceDates(db, s.id))]);
        for (const d of (await datesOccurring(db, s, dates)).sort()) shown.push({ series: s, date: d });
      }
      return await wireTasks(db, shown, user);
    },
  },
  {
    method: "POST",
    path: "/tasks",
    async handle(ctx) {
      const { db, body, user } = ctx;
      const series = await createTask(db, user, await readTaskBody(db, user, body));
      await entitiesFromTask(ctx, series.id, series.title);
      const date = series.frequency === "" ? series.dueDate : await nextOccurrence(db, series, seriesStart(series));
      return await wireTask(db, series, date, user);
    },
  },
  {
    method: "PUT",
    path: "/tasks/:id",
    async handle(ctx) {
      const { db, user } = ctx;
      const { series, date } = await resolveOccurrence(db, numericParam(ctx, "id"));
      owned(series, user);
      const fields = await readTaskBody(db, user, ctx.body);
      if (fields.title !== series.title) await entitiesFromTask(ctx, series.id, fields.title);
      const wasRepeating = series.frequency !== "";
      const participantsBefore = series.participantIds;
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
          await clearExceptions(db, series.id);
          series.until = null;
        }
        shownDate = wasRepeating && date !== null && (await occursOn(db, series, date)) ? date : await nextOccurrence(db, series, seriesStart(series));
        if (shownDate !== null) await setStatusOn(db, series, shownDate, fields.status);
      }
      await saveTask(db, series, participantsBefore);
      return await wireTask(db, series, shownDate, user);
    },
  },
  {
    method: "DELETE",
    path: "/tasks/:id",
    async handle(ctx) {
      const { db, query, user } = ctx;
      const { series, date: ownDate } = await resolveOccurrence(db, numericParam(ctx, "id"));
      owned(series, user);
      const { mode = "single", due_date: dueDate } = readQuery(deleteQuery, query);
      const date = dueDate ?? ownDate;
      if (series.frequency === "" || mode === "all" || date === null) {
        await deleteTask(db, series.id);
      } else if (mode === "single") {
        await addException(db, series.id, date);
      } else {
        series.until = addDays(date, -1);
        if (series.until < seriesStart(series)) await deleteTask(db, series.id);
        else await saveTask(db, series, series.participantIds);
      }
      return { deleted: true };
    },
  },
];
