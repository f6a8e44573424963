import { defineConfig } from "vitest/config";

// Journeys: the built client in Debian's Chromium, driven by playwright-core,
// against the fake service. One file at a time; browsers and builds are slow.
export default defineConfig({
  test: {
    environment: "node",
    include: ["journeys/**/*.test.ts"],
    globalSetup: ["journeys/globalSetup.ts"],
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 180_000,
    teardownTimeout: 30_000,
  },
});
