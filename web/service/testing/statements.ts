// How many statements a call sends to the database, whatever the engine: for
// tests that a route's statements do not grow with what it reads.
import { vi } from "vitest";
import { SqlStore } from "../data/database";
import { testDatabaseUrl } from "./postgres";

/**
 * The statements a test service adds to each transaction: on PostgreSQL it
 * reads its settings at the start of each one (the test control may have
 * changed them from another process), on SQLite none.
 */
export function settingsReads(): number {
  return testDatabaseUrl() === undefined ? 0 : 1;
}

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
