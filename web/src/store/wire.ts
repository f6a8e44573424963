// Reading the service's replies: what the store's slices share.
import { mapTask, objectItems, type Task } from "../api";

export type Wire = Record<string, unknown>;

export function isObject(value: unknown): value is Wire {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function notEmpty(value: unknown): boolean {
  return value !== undefined && value !== null && value !== false && value !== 0 && value !== "";
}

/** A list kept as the service sent it, without the items that are no records (null, numbers, texts). */
export function listOf<T>(value: unknown): T[] {
  return objectItems(value) as unknown as T[];
}

export function mapTasks(value: unknown): Task[] {
  return objectItems(value).map(mapTask);
}

export function failureText(error: unknown): string {
  return error instanceof Error && typeof error.message === "string" ? error.message : "";
}
