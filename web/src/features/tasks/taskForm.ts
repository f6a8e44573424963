// The task editor's form state and its two conversions: from a stored task,
// and into the input that the store's `saveTask` writes.
import { taskCategories, type Task, type TaskInput } from "../../api";

export type TaskFrequency = "" | "daily" | "weekly" | "monthly";

/** Every field is text as the inputs hold it, except the chosen friends' user ids. */
export interface TaskForm {
  title: string;
  description: string;
  notes: string;
  dueDate: string;
  dueTime: string;
  reminderDate: string;
  reminderTime: string;
  frequency: string;
  /** Chosen weekday ids ("1" Monday … "7" Sunday), ascending, joined by ",". */
  daysOfWeek: string;
  dayOfMonth: string;
  /** Carried through unchanged; the form has no control for it. */
  status: string;
  taskTypeId: string;
  friends: number[];
}

export const emptyTaskForm: TaskForm = {
  title: "",
  description: "",
  notes: "",
  dueDate: "",
  dueTime: "",
  reminderDate: "",
  reminderTime: "",
  frequency: "",
  daysOfWeek: "",
  dayOfMonth: "",
  status: "Pending",
  taskTypeId: "",
  friends: [],
};

/**
 * The form of a stored task. Its texts are held whole, however long: a save
 * sends back what the user did not change exactly as it was stored.
 */
export function formFromTask(task: Task): TaskForm {
  return {
    title: task.title,
    description: task.description,
    notes: task.notes,
    dueDate: task.dueDate ?? "",
    dueTime: task.dueTime ?? "",
    reminderDate: task.reminderDate ?? "",
    reminderTime: task.reminderTime ?? "",
    frequency: task.frequency ?? "",
    daysOfWeek: task.daysOfWeek ?? "",
    dayOfMonth: task.dayOfMonth ? String(task.dayOfMonth) : "",
    status: task.status,
    taskTypeId: task.taskTypeId === null ? "" : String(task.taskTypeId),
    friends: task.participants.map((participant) => participant.userId),
  };
}

/** The chosen weekday ids as a list. */
export function chosenWeekdays(daysOfWeek: string): string[] {
  return daysOfWeek.split(",").filter((id) => id !== "");
}

/** Adds or removes a weekday id; the ids stay in ascending order. */
export function toggleWeekday(daysOfWeek: string, id: string): string {
  const chosen = new Set(chosenWeekdays(daysOfWeek));
  if (chosen.has(id)) chosen.delete(id);
  else chosen.add(id);
  return [...chosen].sort((a, b) => Number(a) - Number(b)).join(",");
}

const categoryNames = new Set(taskCategories.map((category) => category.name));

/**
 * The input `saveTask` writes. `original` is the stored task being edited (none
 * for a new one): its tags that name no category survive the save, and a task
 * that was shared and is now shared with no one sends an empty participant
 * list, since leaving it out would keep the old participants.
 */
export function taskFromForm(form: TaskForm, original?: Pick<Task, "tags" | "participants"> | null): TaskInput {
  const typeId = form.taskTypeId === "" ? null : Number(form.taskTypeId);
  const category = taskCategories.find((row) => row.id === typeId) ?? null;
  const otherTags = (original?.tags ?? []).filter((tag) => !categoryNames.has(tag.name));
  const dayOfMonth = form.frequency === "monthly" && form.dayOfMonth.trim() !== "" ? Number(form.dayOfMonth) : null;
  return {
    title: form.title.trim(),
    description: form.description,
    notes: form.notes,
    dueDate: form.dueDate || null,
    dueTime: form.dueTime || null,
    reminderDate: form.reminderDate || null,
    reminderTime: form.reminderTime || null,
    frequency: form.frequency || null,
    daysOfWeek: form.frequency === "weekly" ? chosenWeekdays(form.daysOfWeek).join(",") : null,
    dayOfMonth: dayOfMonth !== null && Number.isFinite(dayOfMonth) ? dayOfMonth : null,
    status: form.status,
    taskTypeId: typeId !== null && Number.isFinite(typeId) ? typeId : null,
    tags: [...(category ? [{ name: category.name }] : []), ...otherTags],
    participantIds: [...form.friends],
    clearParticipants: form.friends.length === 0 && (original?.participants.length ?? 0) > 0,
  };
}

/** The text that stops a save before anything is sent, or null when the form may be saved. */
export function taskFormProblem(form: TaskForm): string | null {
  if (form.frequency === "weekly" && chosenWeekdays(form.daysOfWeek).length === 0) {
    return "Pick at least one weekday for a weekly task.";
  }
  if (form.reminderTime !== "" && form.reminderDate === "" && form.dueDate === "") {
    return "Set a date for the reminder.";
  }
  return null;
}

/** Whether two id lists hold the same ids, regardless of order. */
export function sameIds(a: readonly number[], b: readonly number[]): boolean {
  const left = new Set(a);
  const right = new Set(b);
  return left.size === right.size && [...right].every((id) => left.has(id));
}

/** Whether the form differs from the one it was filled with. */
export function formChanged(form: TaskForm, filled: TaskForm): boolean {
  const keys = Object.keys(emptyTaskForm) as (keyof TaskForm)[];
  return keys.some((key) =>
    key === "friends" ? !sameIds(form.friends, filled.friends) : form[key] !== filled[key],
  );
}
