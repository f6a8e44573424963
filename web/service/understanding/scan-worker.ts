// Runs in the worker pool (../workers.ts): one named pure function of the
// text work (the note scan, the journal's mentions of an entity), on what it
// is given, off the service's event loop.
import { findTasks } from "./scan";
import { entriesNaming } from "./mentions";

/** What the pool may run, by name. */
export const scanFunctions = { findTasks, entriesNaming };

export type ScanFunctions = typeof scanFunctions;

export default function run({ name, args }: { name: keyof ScanFunctions; args: unknown[] }): unknown {
  const work = scanFunctions[name] as ((...given: unknown[]) => unknown) | undefined;
  if (typeof work !== "function") throw new Error(`no such scan function: ${String(name)}`);
  return work(...args);
}
