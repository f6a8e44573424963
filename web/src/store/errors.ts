import type { Task } from "../api";

/**
 * A task write that the service accepted, followed by a reload of the lists
 * that failed. It carries the reload's text, so a screen that only shows the
 * error reads as before, and the saved task (none after a deletion, or when
 * the reply held no task), so a screen can go on instead of writing again.
 */
export class TaskReloadError extends Error {
  readonly saved: Task | null;
  readonly reason: unknown;

  constructor(reason: unknown, saved: Task | null = null) {
    super(reason instanceof Error ? reason.message : "");
    this.name = "TaskReloadError";
    this.reason = reason;
    this.saved = saved;
  }
}
