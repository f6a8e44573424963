// Telling a database that cannot be reached from one that refused a statement.

/** SQLSTATE classes and codes that mean the connection to PostgreSQL is gone, not that the query was wrong. */
const LOST_STATES = new Set(["57P01", "57P02", "57P03", "53300"]);
const LOST_CODES = new Set(["ECONNRESET", "ECONNREFUSED", "EPIPE", "ETIMEDOUT", "ENOTFOUND", "EHOSTUNREACH"]);

/**
 * Whether an error says the database could not be reached or dropped the
 * connection (so the request was not done, and may be tried again), rather
 * than refused what was asked.
 */
export function connectionLost(error: unknown): boolean {
  const e = error as { code?: unknown; message?: unknown } | null;
  if (!e || typeof e !== "object") return false;
  const code = typeof e.code === "string" ? e.code : "";
  if (LOST_STATES.has(code) || code.startsWith("08") || LOST_CODES.has(code)) return true;
  const message = typeof e.message === "string" ? e.message : "";
  return /Connection terminated|connection is closed|Client has encountered a connection error/i.test(message);
}
