// Text work that grows with what the user wrote (the note scan) runs in a
// pool of worker threads (piscina), so a long note never holds the event loop
// that answers every other request. Where workers cannot start (no worker
// file beside the service, or threads refused) the work runs here instead,
// as before, and the service says so once.
import { availableParallelism } from "node:os";
import { existsSync } from "node:fs";
import { fileURLToPath } from "node:url";
import Piscina from "piscina";
import run, { type ScanFunctions } from "./understanding/scan-worker";

/**
 * The worker's file: the built one beside the built service (scan-worker.mjs
 * beside main.mjs), else this checkout's TypeScript, read through tsx as the
 * service itself is when it runs from source.
 */
function workerFile(): { filename: string; execArgv: string[] } | null {
  const here = import.meta.url;
  if (here.endsWith(".ts")) {
    const source = fileURLToPath(new URL("./understanding/scan-worker.ts", here));
    return existsSync(source) ? { filename: source, execArgv: ["--import", "tsx"] } : null;
  }
  const built = fileURLToPath(new URL("./scan-worker.mjs", here));
  return existsSync(built) ? { filename: built, execArgv: [] } : null;
}

let pool: Piscina | null | undefined;

function thePool(): Piscina | null {
  if (pool !== undefined) return pool;
  // TOLVAR_TEXT_WORKERS=off keeps the work on this thread: the tests, whose
  // workers would each compile the scan's TypeScript afresh, use it (the
  // event-loop tests switch the pool on).
  if (process.env.TOLVAR_TEXT_WORKERS === "off") return (pool = null);
  const file = workerFile();
  try {
    pool = file
      ? new Piscina({
          filename: file.filename,
          execArgv: file.execArgv,
          // Leave a core to the event loop; idle threads go after a while.
          maxThreads: Math.max(1, Math.min(2, availableParallelism() - 1)),
          minThreads: 0,
          idleTimeout: 30_000,
        })
      : null;
  } catch (error) {
    console.warn("local service: text work runs on the service's own thread (no worker threads):", error);
    pool = null;
  }
  if (!file) console.warn("local service: text work runs on the service's own thread (the worker file was not found)");
  return pool;
}

/**
 * Runs one of the scan's pure functions by name in the pool (in-process when
 * there is no pool). Its arguments and result cross to the worker and back
 * by structured clone: texts, numbers, dates, plain objects.
 */
export async function runScan<N extends keyof ScanFunctions>(
  name: N,
  ...args: Parameters<ScanFunctions[N]>
): Promise<ReturnType<ScanFunctions[N]>> {
  const workers = thePool();
  if (workers) {
    try {
      return (await workers.run({ name, args })) as ReturnType<ScanFunctions[N]>;
    } catch (error) {
      // The same work here: if it fails here too, the failure is the work's own.
      const here = run({ name, args }) as ReturnType<ScanFunctions[N]>;
      // Else a worker could not start (or died): the work stays on this thread from now on.
      console.warn("local service: the worker pool failed; text work runs on the service's own thread:", error);
      if (pool === workers) pool = null;
      void workers.destroy().catch(() => {});
      return here;
    }
  }
  return run({ name, args }) as ReturnType<ScanFunctions[N]>;
}

/** Whether the work runs in worker threads (for tests and the start-up line). */
export function workersRunning(): boolean {
  return thePool() !== null;
}
