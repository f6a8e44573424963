import { availableParallelism } from "node:os";
import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

export default defineConfig({
  plugins: [react()],
  envPrefix: ["TOLVAR_"],
  test: {
    environment: "happy-dom",
    include: ["src/**/*.test.{ts,tsx}", "tests/**/*.test.{ts,tsx}", "service/**/*.test.ts"],
    // These need the project's built programs: the C++ test run runs them (vitest.programs.config.ts).
    exclude: ["**/node_modules/**", "service/**/*.program.test.ts"],
    setupFiles: ["./tests/setup.ts"],
    // A worker per core: the tests keep their cores busy, and Vitest's own
    // choice, a core fewer, left one of two cores idle. On two cores the
    // whole run took 303 s with two workers, 415 s with one.
    maxWorkers: availableParallelism(),
    // The service built once, for the tests that start it as a program.
    globalSetup: ["./tests/support/serviceProgram.ts"],
    restoreMocks: true,
    // The service's text work on the test's own thread (service/workers.ts);
    // service/event-loop.test.ts runs it in the worker pool.
    env: { TOLVAR_TEXT_WORKERS: "off" },
    // Typing through user-event is slow on a small, busy machine; a test is
    // judged by what it sees, not by how fast the machine types.
    testTimeout: 20_000,
  },
});
