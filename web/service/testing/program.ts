// The service as its users run it: its build (main.mjs, as it is installed)
// started as a program of its own, for tests of what only the program does
// (its options, what it prints, several processes on one database). The run
// builds it once for every test (tests/support/serviceProgram.ts).
import { spawn } from "node:child_process";
import { fileURLToPath } from "node:url";
import { inject } from "vitest";

const web = fileURLToPath(new URL("../..", import.meta.url));

export interface ServiceProgram {
  /** Its origin (http(s)://address:port) once it listens; null when it ended first. */
  listening: Promise<string | null>;
  /** Its API's base once it listens; null when it ended first. */
  api: Promise<string | null>;
  /** Its exit status (null when ended by a signal). */
  ended: Promise<number | null>;
  /** What it has printed so far, on both streams. */
  printed(): string;
  /** Ends it (if it still runs) and waits until it has. */
  stop(): Promise<number | null>;
}

/** Starts the built service with these arguments and exactly this environment. */
export function startServiceProgram(args: string[], env: NodeJS.ProcessEnv): ServiceProgram {
  const child = spawn(process.execPath, [inject("serviceProgram"), ...args], { cwd: web, env, stdio: ["ignore", "pipe", "pipe"] });
  let out = "";
  const ended = new Promise<number | null>((resolve) => child.once("exit", resolve));
  const listening = new Promise<string | null>((resolve) => {
    const read = (chunk: Buffer) => {
      out += chunk.toString();
      // The local service names its API; a shared one its public address, and where it listens.
      const found = /listening on (https?:\/\/\S+?),? /.exec(out) ?? /local service: API (https?:\/\/\S+)\/api/.exec(out);
      if (found) resolve(found[1]);
    };
    child.stdout!.on("data", read);
    child.stderr!.on("data", read);
    void ended.then(() => resolve(null));
  });
  return {
    listening,
    api: listening.then((origin) => (origin === null ? null : `${origin}/api`)),
    ended,
    printed: () => out,
    stop: () => (child.exitCode === null && child.signalCode === null && child.kill("SIGTERM"), ended),
  };
}
