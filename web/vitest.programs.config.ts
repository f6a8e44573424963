import { defineConfig } from "vitest/config";

// The local service with the project's own programs (the speech recogniser),
// run by the C++ test run once it has built them: ctest sets where they are.
export default defineConfig({
  test: {
    environment: "node",
    include: ["service/**/*.program.test.ts"],
    testTimeout: 120_000,
    // The recordings are made before the service starts (espeak-ng and
    // GStreamer); on a busy machine that takes longer than the usual 10 s.
    hookTimeout: 120_000,
  },
});
