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
    restoreMocks: true,
    // Typing through user-event is slow on a small, busy machine; a test is
    // judged by what it sees, not by how fast the machine types.
    testTimeout: 20_000,
  },
});
