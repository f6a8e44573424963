// What a task write (POST /tasks, PUT /tasks/{id}, and the tasks notes,
// entities and seeding make) may hold, read into the fields a task is kept with.
import { z } from "zod";
import { HttpError } from "./http";
import type { ServiceDb, UserRecord } from "./state";
import { FREQUENCIES, STATUSES, type Frequency, type TaskFields, type TaskStatus } from "./data/tasks";
import { LIMITS, clockTimeOrEmpty, isoDate, lines, readBody, tags, text, wholeNumber } from "./validation";

const dateOrEmpty = (name: string) => isoDate(`${name} must be a date (YYYY-MM-DD).`, true).nullish();
const timeOrEmpty = (name: string) => clockTimeOrEmpty(`${name} must be a time (HH:MM).`).nullish();

/** The task write body (POST /tasks, PUT /tasks/{id}). */
const taskBody = z.object({
  title: text(LIMITS.taskTitle).nullish(),
  description: lines(LIMITS.taskDescription).nullish(),
  notes: lines(LIMITS.taskNotes).nullish(),
  due_date: dateOrEmpty("due_date"),
  due_time: timeOrEmpty("due_time"),
  reminder_date: dateOrEmpty("reminder_date"),
  reminder_time: timeOrEmpty("reminder_time"),
  frequency: z.enum(FREQUENCIES, { error: "frequency must be daily, weekly, monthly or empty." }).nullish(),
  days_of_week: z
    .string({ error: "days_of_week must list 1–7." })
    .max(13, { error: "days_of_week must list 1–7." })
    .regex(/^([1-7](,[1-7])*)?$/, { error: "days_of_week must list 1–7." })
    .nullish(),
  day_of_month: wholeNumber(1, 31, "day_of_month must be 1 to 31.").nullish(),
  status: z.enum(["", ...STATUSES], { error: "status must be Pending or Completed." }).nullish(),
  tags: tags.nullish(),
  task_type_id: wholeNumber(1, 10, "task_type_id must be 1 to 10.").nullish(),
  participant_ids: z
    .array(z.int({ error: "participant_ids must be a list of user ids." }), {
      error: (issue) => (issue.code === "invalid_type" ? "participant_ids must be a list of user ids." : undefined),
    })
    .max(LIMITS.participants)
    .optional(),
});

/** Reads a task write body; `current` fills nothing: the client sends every member. */
export async function readTaskBody(db: ServiceDb, owner: UserRecord, raw: unknown): Promise<TaskFields> {
  const b = readBody(taskBody, raw);
  const title = (b.title ?? "").trim();
  if (title === "") throw new HttpError(400, "Title is required.");
  let participantIds: number[] | undefined;
  if (b.participant_ids !== undefined) {
    const friends = new Set(await db.friendIds(owner.id));
    if (!b.participant_ids.every((id) => friends.has(id))) {
      throw new HttpError(400, "Tasks can only be shared with friends.");
    }
    participantIds = [...new Set(b.participant_ids)];
  }
  return {
    title,
    description: b.description ?? "",
    notes: b.notes ?? "",
    dueDate: b.due_date || null,
    dueTime: b.due_time || null,
    reminderDate: b.reminder_date || null,
    reminderTime: b.reminder_time || null,
    frequency: (b.frequency ?? "") as Frequency,
    daysOfWeek: b.days_of_week ?? "",
    dayOfMonth: b.day_of_month ?? null,
    status: (b.status || "Pending") as TaskStatus,
    tags: b.tags ?? [],
    taskTypeId: b.task_type_id ?? null,
    participantIds,
  };
}

