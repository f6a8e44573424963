// Builds the local service once per run as it is installed (one module,
// main.mjs, with its worker file beside it; vite.service.config.ts), for the
// tests that start it as a program of its own (service/testing/program.ts).
// Started from its build, the program is ready in under a second on one core;
// through tsx it took 2.5 s and about four times the CPU (5 CPU-s against
// 1.3), sixteen times in a run of the unit tests.
//
// The build is kept under node_modules/.cache, named by a hash of everything
// that goes into it, so a run with the service's sources unchanged since the
// last one builds nothing. From there the built module finds the packages it
// leaves out of its bundle (the SQLite binding, the worker pool) in this
// project's node_modules, as the installed one finds its own.
import { createHash } from "node:crypto";
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { mkdir, rename, rm } from "node:fs/promises";
import { join, relative } from "node:path";
import { fileURLToPath } from "node:url";
import type { TestProject } from "vitest/node";
import { viteBuild } from "./viteBuild";

const web = fileURLToPath(new URL("../..", import.meta.url));
const cache = join(web, "node_modules", ".cache", "tolvar-service-program");

/** What the service's build reads: its sources, its build code and configuration, the locked packages. */
const INPUTS = ["service", "build-tools", "vite.service.config.ts", "package.json", "package-lock.json", "tsconfig.json"];

function filesUnder(path: string): string[] {
  if (!statSync(path).isDirectory()) return [path];
  return readdirSync(path, { withFileTypes: true })
    .sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0))
    .flatMap((entry) => filesUnder(join(path, entry.name)));
}

/** A hash of every input's path and content. */
export function inputsHash(): string {
  const hash = createHash("sha256");
  for (const input of INPUTS) {
    for (const file of filesUnder(join(web, input))) {
      hash.update(`${relative(web, file)}\0`);
      hash.update(readFileSync(file));
      hash.update("\0");
    }
  }
  return hash.digest("hex").slice(0, 16);
}

/** The built service's main.mjs for these sources, built now if it is not there yet. */
export async function builtService(): Promise<string> {
  const hash = inputsHash();
  const dir = join(cache, hash);
  const entry = join(dir, "main.mjs");
  if (existsSync(entry)) return entry;
  // Built beside the final folder and moved there whole: a run that stops
  // half-way leaves no folder that looks built.
  const building = `${dir}.${process.pid}.building`;
  await mkdir(cache, { recursive: true });
  await rm(building, { recursive: true, force: true });
  try {
    await viteBuild(["-c", "vite.service.config.ts"], { TOLVAR_SERVICE_OUT: building });
    // Another run may have built the same sources meanwhile: its build stays.
    await rename(building, dir).catch((error: NodeJS.ErrnoException) => {
      if (!existsSync(entry)) throw error;
    });
  } finally {
    await rm(building, { recursive: true, force: true });
  }
  // Older sources' builds are of no further use once no run can still be
  // using them.
  const stale = Date.now() - 60 * 60 * 1000;
  for (const name of readdirSync(cache)) {
    const path = join(cache, name);
    if (name !== hash && statSync(path).mtimeMs < stale) await rm(path, { recursive: true, force: true });
  }
  return entry;
}

export default async function setup(project: TestProject) {
  project.provide("serviceProgram", await builtService());
}

declare module "vitest" {
  export interface ProvidedContext {
    /** The built service's main.mjs (tests/support/serviceProgram.ts). */
    serviceProgram: string;
  }
}
