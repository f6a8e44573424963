// What slows guessing and bounds how often codes are sent (throttle.ts),
// kept in the database so that every process of the service counts alike:
// failed tries per key and lane, the clients known to have signed in to each
// account, and each quota's recent uses. Every change is one statement, so
// that processes (or requests) changing the same row at once each count.
// Instants are milliseconds, always given by the caller (its clock, not the
// database's).
import type { SqlStore } from "./database";

/** How a key's failures turn into waits. */
export interface FailureRule {
  /** Failures allowed before any wait. */
  free: number;
  /** The longest wait, in ms. */
  capMs: number;
  /** Failures older than this are forgotten, in ms. */
  forgetMs: number;
}

/** A key's failures as kept. */
export interface FailureRow {
  failures: number;
  waitUntil: number;
  lastFailure: number;
}

const FIRST_WAIT_MS = 1000;

const table = "sign_in_failures";
/** Whether the row's failures are forgotten: quiet for long enough, and not waiting. */
const forgotten = `(${table}.last_failure < @forgottenBefore AND ${table}.wait_until <= @now)`;
/** The failures before this one. */
const before = `(CASE WHEN ${forgotten} THEN 0 ELSE ${table}.failures END)`;
const doubled = `${table}.wait_ms * 2`;
/**
 * The wait this failure brings: none while free, then the first wait, then
 * twice the one before, up to the cap (so 1 s, 2 s, 4 s … past the free tries).
 */
const waitAfter = `(CASE WHEN ${before} + 1 <= @free THEN 0
  WHEN ${before} + 1 = @firstOver OR ${doubled} < @firstWait THEN @firstWait
  WHEN ${doubled} < @cap THEN ${doubled} ELSE @cap END)`;

const FAILED = `INSERT INTO ${table} (key, lane, failures, wait_ms, wait_until, last_failure)
  VALUES (@key, @lane, 1, @insertWait, @insertUntil, @now)
  ON CONFLICT (key, lane) DO UPDATE SET
    failures = ${before} + 1,
    wait_ms = ${waitAfter},
    wait_until = CASE WHEN ${before} + 1 > @free THEN @now + ${waitAfter}
      WHEN ${forgotten} THEN 0 ELSE ${table}.wait_until END,
    last_failure = @now
  RETURNING failures, wait_until, last_failure`;

/** Counts one more failure of (key, lane) at `now`; the row as it now is. */
export async function addFailure(db: SqlStore, key: string, lane: string, rule: FailureRule, now: number): Promise<FailureRow> {
  const firstWait = Math.min(FIRST_WAIT_MS, rule.capMs);
  const insertWait = rule.free < 1 ? firstWait : 0;
  const row = (await db.q(FAILED).get({
    key,
    lane,
    now,
    free: rule.free,
    firstOver: rule.free + 1,
    firstWait,
    cap: rule.capMs,
    forgottenBefore: now - rule.forgetMs,
    insertWait,
    insertUntil: insertWait > 0 ? now + insertWait : 0,
  }))!;
  return { failures: row.failures, waitUntil: row.wait_until, lastFailure: row.last_failure };
}

/** The failures of (key, lane) not yet forgotten at `now`; undefined for none. */
export async function failuresOf(db: SqlStore, key: string, lane: string, rule: FailureRule, now: number): Promise<FailureRow | undefined> {
  const row = await db.q(`SELECT failures, wait_until, last_failure FROM ${table} WHERE key = ? AND lane = ?`).get(key, lane);
  if (!row || (now - row.last_failure > rule.forgetMs && row.wait_until <= now)) return undefined;
  return { failures: row.failures, waitUntil: row.wait_until, lastFailure: row.last_failure };
}

/** Forgets the failures of (key, lane). */
export async function clearFailures(db: SqlStore, key: string, lane: string): Promise<void> {
  await db.q(`DELETE FROM ${table} WHERE key = ? AND lane = ?`).run(key, lane);
}

/** A client that has just signed in to `account`, by its token's hash; only the newest `keep` of the account's are kept. */
export async function addKnownDevice(db: SqlStore, account: string, tokenHash: string, now: number, keep: number): Promise<void> {
  await db.q(
    `INSERT INTO known_devices (account, token_hash, signed_in_at) VALUES (?, ?, ?)
     ON CONFLICT (account, token_hash) DO UPDATE SET signed_in_at = excluded.signed_in_at`,
  ).run(account, tokenHash, now);
  await db.q(
    `DELETE FROM known_devices WHERE account = @account AND token_hash NOT IN
       (SELECT token_hash FROM known_devices WHERE account = @account ORDER BY signed_in_at DESC, token_hash DESC LIMIT @keep)`,
  ).run({ account, keep });
}

/** When the client with this token hash last signed in to `account`; undefined for none. */
export async function knownDeviceSince(db: SqlStore, account: string, tokenHash: string): Promise<number | undefined> {
  const row = await db.q("SELECT signed_in_at FROM known_devices WHERE account = ? AND token_hash = ?").get(account, tokenHash);
  return row?.signed_in_at;
}

/** The uses of a quota's key that still count at `now`: how many, and when the first of them stops counting. */
export async function quotaUses(db: SqlStore, quota: string, key: string, now: number): Promise<{ count: number; firstEnds: number | null }> {
  const row = (await db.q("SELECT count(*) AS n, min(counts_until) AS first_ends FROM quota_uses WHERE quota = ? AND key = ? AND counts_until > ?").get(quota, key, now))!;
  return { count: Number(row.n), firstEnds: row.first_ends ?? null };
}

/** Counts one use of a quota's key, which counts until `countsUntil`; the key's uses that no longer count go. */
export async function addQuotaUse(db: SqlStore, quota: string, key: string, now: number, countsUntil: number): Promise<void> {
  await db.q("DELETE FROM quota_uses WHERE quota = ? AND key = ? AND counts_until <= ?").run(quota, key, now);
  await db.q("INSERT INTO quota_uses (quota, key, counts_until) VALUES (?, ?, ?)").run(quota, key, countsUntil);
}

/**
 * Removes what no longer counts: failures forgotten (quiet since before
 * `failuresBefore`, and not waiting at `now`), clients that last signed in
 * before `devicesBefore`, and quota uses past their time.
 */
export async function sweepLimits(db: SqlStore, now: number, failuresBefore: number, devicesBefore: number): Promise<void> {
  await db.q(`DELETE FROM ${table} WHERE last_failure < ? AND wait_until <= ?`).run(failuresBefore, now);
  await db.q("DELETE FROM known_devices WHERE signed_in_at < ?").run(devicesBefore);
  await db.q("DELETE FROM quota_uses WHERE counts_until <= ?").run(now);
}
