import { availableParallelism } from "node:os";
import { defineConfig } from "vitest/config";
import LongestFirst from "./journeys/sequencer";

// Journeys: the built client in Debian's Chromium, driven by playwright-core,
// against the test service. The run builds the client once (globalSetup);
// test files run in parallel workers, each file with its own test service and
// static server (workerSetup), each journey with contexts of its own in the
// worker's browser (fileBrowser). A journey mostly waits on
// the browser, but each browser takes a core or more while it draws: a worker
// per two cores keeps the machine busy without starving the page clocks that
// journeys measure against; `--maxWorkers` overrides it. (On two cores two
// workers took 118 s where one took 214 s; on four cores a third worker
// finished no sooner than two and cost 16% more CPU per journey.) A journey that fails
// is run once more, so a moment of load on a shared machine does not fail the
// run; one that fails twice fails it.
export default defineConfig({
  test: {
    environment: "node",
    include: ["journeys/**/*.test.ts"],
    globalSetup: ["journeys/globalSetup.ts"],
    setupFiles: ["journeys/workerSetup.ts"],
    pool: "forks",
    // A worker runs its files one after another in one process: the test
    // service's and the harness's modules load once per worker, not once per
    // file, and the worker's browser is launched once. Each file still gets
    // its own test service, servers and folder (workerSetup runs again
    // before every file).
    isolate: false,
    fileParallelism: true,
    // The longest files first (journeys/lengths.json), with or without the
    // durations of an earlier run in the results cache.
    sequence: { sequencer: LongestFirst },
    maxWorkers: Math.max(2, Math.floor(availableParallelism() / 2)),
    retry: 1,
    // A poll waits as long as the screens' own timers can take under load
    // (the editors' 1000 ms autosave, the focus clock's second), not the
    // library's one second.
    expect: { poll: { timeout: 5000 } },
    testTimeout: 60_000,
    hookTimeout: 180_000,
    teardownTimeout: 30_000,
  },
});
