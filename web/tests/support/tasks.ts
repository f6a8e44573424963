// Task records for the tasks feature's tests.
import type { Task } from "../../src/api";

let serial = 0;

/** A task the user owns, pending, with no date; each call gets a fresh id unless one is given. */
export function makeTask(fields: Partial<Task> = {}): Task {
  serial += 1;
  const id = fields.id ?? `t${serial}`;
  return {
    id,
    taskId: id,
    title: `Task ${id}`,
    description: "",
    notes: "",
    dueDate: null,
    dueTime: null,
    reminderDate: null,
    reminderTime: null,
    reminderAt: null,
    frequency: null,
    daysOfWeek: null,
    dayOfMonth: null,
    status: "Pending",
    tags: [],
    participants: [],
    isOwner: true,
    createdAt: "2025-01-01T00:00:00Z",
    totalFocusTimeSeconds: 0,
    taskTypeId: null,
    ...fields,
  };
}

export const done = { status: "Completed" } as const;
export const theirs = { isOwner: false } as const;
