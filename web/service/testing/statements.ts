// How many statements a call sends to the database, whatever the engine: for
// tests that a route's statements do not grow with what it reads.
import { vi } from "vitest";
import { SqlStore } from "../data/database";

/** The statements one call runs. */
export async function statementsOf(call: () => Promise<unknown>): Promise<number> {
  const spy = vi.spyOn(SqlStore.prototype, "execute");
  try {
    await call();
    return spy.mock.calls.length;
  } finally {
    spy.mockRestore();
  }
}
