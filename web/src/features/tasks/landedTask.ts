// A create whose answer never came may still have reached the service. Before
// a task is created again, the user's tasks are looked through for it.
import { apiRequest, mapTask, objectItems, WRITE_TIME_LIMIT_MS, type Task, type TaskInput } from "../../api";

/** A create that got no answer: what it sent, and when (ms) it was sent at the earliest. */
export interface UnansweredCreate {
  input: TaskInput;
  sentAt: number;
}

/** The create that has just timed out now (ms since the epoch). */
export function unansweredCreate(input: TaskInput, now: number): UnansweredCreate {
  return { input, sentAt: now - WRITE_TIME_LIMIT_MS };
}

/** A service clock a little ahead or behind the device's still counts. */
const CLOCK_SLACK_MS = 5 * 60_000;

/**
 * The task that create made, if it reached the service: the newest of the
 * user's own tasks made since it was sent, with the same title, description
 * and notes; none otherwise. A failed look-up fails: nothing may be created
 * while it is unknown whether the first create landed.
 */
export async function findLandedTask(create: UnansweredCreate): Promise<Task | null> {
  const { input, sentAt } = create;
  // The look-up is part of the save: it waits no longer than a write.
  const tasks = objectItems(await apiRequest("/tasks", { timeoutMs: WRITE_TIME_LIMIT_MS })).map(mapTask);
  const made = (task: Task) => Date.parse(task.createdAt);
  const matches = tasks.filter(
    (task) =>
      task.id !== "" &&
      task.isOwner &&
      task.title === (input.title ?? "") &&
      task.description === (input.description ?? "") &&
      task.notes === (input.notes ?? "") &&
      (Number.isNaN(made(task)) || made(task) >= sentAt - CLOCK_SLACK_MS),
  );
  return matches.reduce<Task | null>((newest, task) => (newest === null || made(task) > made(newest) ? task : newest), null);
}
