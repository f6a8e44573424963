// @vitest-environment node
// A rule that holds a request back (delayMs) must not outlive its test
// service: a request still held when the service closes is let go as dropped,
// never run later against the closed database (where it would fail, and a
// journey worker would print the failure during another file).
import { afterEach, describe, expect, it, vi } from "vitest";
import { startTestService } from "./index";

// The shared clean-up after each test clears the page storage.
for (const name of ["localStorage", "sessionStorage"]) {
  if (!(name in globalThis)) Object.defineProperty(globalThis, name, { value: { clear() {} }, configurable: true });
}

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("a request held back by a rule when the test service closes", () => {
  it.each([
    { method: "GET", path: "/tasks" },
    { method: "POST", path: "/tasks" },
  ])("$method $path is let go, not run after the close", async ({ method, path }) => {
    const service = await startTestService({ port: 0, host: "127.0.0.1" });
    const failures = vi.spyOn(console, "error").mockImplementation(() => {});
    let closed = false;
    try {
      const rule = await fetch(`${service.controlUrl}/rules`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ method, path, delayMs: 600_000 }),
      });
      expect(rule.status).toBe(200);
      // Only the rule's hold is faked: the server's own timers stay real.
      vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
      const held = fetch(`${service.url}${path}`, {
        method,
        headers: { "Content-Type": "application/json" },
        body: method === "POST" ? JSON.stringify({ title: "Held" }) : undefined,
      }).catch((error: unknown) => error);
      await vi.waitUntil(() => vi.getTimerCount() > 0, { timeout: 10_000, interval: 10 });

      await service.close();
      closed = true;
      expect(await held).toBeInstanceOf(Error);
      // Whatever the hold left behind runs now: it must not reach the closed database.
      await vi.runAllTimersAsync();
      vi.useRealTimers();
      await new Promise((resolve) => setImmediate(resolve));
      expect(failures.mock.calls.map((call) => call.join(" "))).toEqual([]);
    } finally {
      vi.useRealTimers();
      if (!closed) await service.close();
    }
  });
});
