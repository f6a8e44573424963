// Where a journey's time goes: with TOLVAR_JOURNEY_TIMES set to a file, the
// harness notes how long each phase of each journey took (the start, the
// browser's launch, a context, a signed-in page load, other loads, fixed
// waits) and workerSetup appends one line per journey to that file:
// `file<TAB>journey<TAB>total ms<TAB>{"phase": ms, …}`. Without it nothing is
// measured. No vitest here: the measuring scripts load the harness too.
import { appendFileSync } from "node:fs";

const FILE = process.env.TOLVAR_JOURNEY_TIMES;

const STATE_KEY = Symbol.for("tolvar.journeyTimes");
type State = { phases: Map<string, number>; started: number; depth: number };
type Holder = { [STATE_KEY]?: State };

function state(): State | undefined {
  return (globalThis as Holder)[STATE_KEY];
}

/** Whether phases are being measured. */
export const timing = FILE !== undefined && FILE !== "";

/** Adds `ms` to the running journey's `phase`. */
export function note(phase: string, ms: number): void {
  const current = state();
  if (current) current.phases.set(phase, (current.phases.get(phase) ?? 0) + ms);
}

/**
 * Runs `action`, counting its time to `phase` when measuring. A phase inside
 * another (a page load inside a sign-in) counts to the outer one only.
 */
export async function timed<T>(phase: string, action: () => Promise<T>): Promise<T> {
  const current = state();
  if (!timing || !current) return action();
  const start = performance.now();
  current.depth += 1;
  try {
    return await action();
  } finally {
    current.depth -= 1;
    if (current.depth === 0) note(phase, performance.now() - start);
  }
}

/** A journey (or its hooks) begins. */
export function beginJourney(): void {
  if (!timing) return;
  (globalThis as Holder)[STATE_KEY] = { phases: new Map(), started: performance.now(), depth: 0 };
}

/** The journey has ended: one line to the log. */
export function endJourney(file: string, name: string): void {
  const current = state();
  if (!timing || !current) return;
  const total = performance.now() - current.started;
  const phases = Object.fromEntries([...current.phases].map(([k, v]) => [k, Math.round(v)]));
  appendFileSync(FILE!, `${file}\t${name}\t${Math.round(total)}\t${JSON.stringify(phases)}\n`);
  (globalThis as Holder)[STATE_KEY] = undefined;
}

/** Counts a page's loads and fixed waits to their phases when measuring. */
export function measurePage<P extends object>(page: P): P {
  if (!timing) return page;
  const phases: Record<string, string> = {
    goto: "load",
    reload: "load",
    goBack: "load",
    waitForTimeout: "fixed wait",
    waitForLoadState: "wait for load state",
  };
  const methods = page as unknown as Record<string, (...args: unknown[]) => Promise<unknown>>;
  for (const [method, phase] of Object.entries(phases)) {
    const original = methods[method].bind(page);
    methods[method] = (...args: unknown[]) => timed(phase, () => original(...args));
  }
  return page;
}
