// Runs in the worker pool (../workers.ts): one named pure function of the
// note scan, on what it is given, off the service's event loop.
import { findTasks } from "./scan";

/** What the pool may run, by name. */
export const scanFunctions = { findTasks };

export type ScanFunctions = typeof scanFunctions;

export default function run({ name, args }: { name: keyof ScanFunctions; args: unknown[] }): unknown {
  const work = scanFunctions[name] as ((...given: unknown[]) => unknown) | undefined;
  if (typeof work !== "function") throw new Error(`no such scan function: ${String(name)}`);
  return work(...args);
}
