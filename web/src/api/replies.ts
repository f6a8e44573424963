// A reply that says it succeeded but carries nothing a reader can make a
// record of is a failure of its request: a save is not "Saved" and a load
// does not show an empty record.
import { ApiError } from "./client";

export const UNREADABLE_REPLY_MESSAGE = "Tolvar sent an answer that could not be read. Try again in a moment.";

/** The object a reader needs, or the failure of the request that brought something else. */
export function recordOf(value: unknown, usable: (record: Record<string, unknown>) => boolean): Record<string, unknown> {
  if (typeof value === "object" && value !== null && !Array.isArray(value)) {
    const record = value as Record<string, unknown>;
    if (usable(record)) return record;
  }
  throw new ApiError(UNREADABLE_REPLY_MESSAGE, 200, value);
}

/** A record id as the service issues them: a whole number above 0. */
export function isRecordId(value: unknown): boolean {
  if (typeof value !== "number" && typeof value !== "string") return false;
  if (typeof value === "string" && value.trim() === "") return false;
  const n = Number(value);
  return Number.isInteger(n) && n > 0;
}
