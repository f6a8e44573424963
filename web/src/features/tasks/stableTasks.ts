// Every reload of a task list brings fresh task objects, even for tasks that
// did not change. The day view's rows are memoised on their task object, so
// the page hands them the previous object of a task whose data is the same:
// after a toggle only the toggled row renders again.
import { useRef } from "react";
import type { Task } from "../../api";

/** Deep equality of plain data as the service's replies hold it (objects, arrays, primitives). */
export function sameData(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a)) {
    return Array.isArray(b) && a.length === b.length && a.every((item, i) => sameData(item, b[i]));
  }
  if (Array.isArray(b)) return false;
  const keysA = Object.keys(a);
  if (keysA.length !== Object.keys(b).length) return false;
  const recordA = a as Record<string, unknown>;
  const recordB = b as Record<string, unknown>;
  return keysA.every((key) => Object.prototype.hasOwnProperty.call(recordB, key) && sameData(recordA[key], recordB[key]));
}

/**
 * `next` with each task whose data equals the previous list's task of that id
 * replaced by that previous object; `previous` itself when nothing differs.
 */
export function keepUnchanged(previous: readonly Task[], next: readonly Task[]): readonly Task[] {
  if (previous === next) return previous;
  const byId = new Map(previous.map((task) => [task.id, task]));
  let changed = previous.length !== next.length;
  const kept = next.map((task, i) => {
    const before = byId.get(task.id);
    const result = before !== undefined && sameData(before, task) ? before : task;
    if (result !== previous[i]) changed = true;
    return result;
  });
  return changed ? kept : previous;
}

/**
 * The list with the objects of the last list this hook returned wherever a
 * task is unchanged, and the same array when nothing changed at all.
 */
export function useStableTasks(list: readonly Task[]): readonly Task[] {
  const last = useRef<{ input: readonly Task[]; output: readonly Task[] } | null>(null);
  const current = last.current;
  if (current && current.input === list) return current.output;
  const output = current ? keepUnchanged(current.output, list) : list;
  last.current = { input: list, output };
  return output;
}
