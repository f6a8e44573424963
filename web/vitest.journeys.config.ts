import { availableParallelism } from "node:os";
import { defineConfig } from "vitest/config";

// Journeys: the built client in Debian's Chromium, driven by playwright-core,
// against the fake service. The run builds the client once (globalSetup);
// test files run in parallel workers, each file with its own fake service,
// static server and browser (workerSetup, harness). A journey mostly waits on
// the browser, the page's timers and the network, so a worker per core keeps
// even a two-core machine busy; `--maxWorkers` overrides it.
export default defineConfig({
  test: {
    environment: "node",
    include: ["journeys/**/*.test.ts"],
    globalSetup: ["journeys/globalSetup.ts"],
    setupFiles: ["journeys/workerSetup.ts"],
    pool: "forks",
    fileParallelism: true,
    maxWorkers: Math.max(2, availableParallelism()),
    testTimeout: 60_000,
    hookTimeout: 180_000,
    teardownTimeout: 30_000,
  },
});
