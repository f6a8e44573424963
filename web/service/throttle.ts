// Slows down guessing by what is tried (an account, a phone number), never
// by who asks: every caller of a loopback service is this computer, from any
// of its addresses. Each key may fail a few times freely; after that each
// failure makes it wait longer before it may try again, up to a cap. A key's
// failures are forgotten after a quiet spell or a success.
//
// So that someone guessing cannot keep the owner out, a client that has
// signed in to an account gets a token that says so (`KnownDevices`, as
// banks remember a browser): its tries count on a lane of their own, which
// only its own failures slow. Guessing stays slow, since a guesser who has
// never signed in has no such token and shares the account's lane.
//
// Kept in the database (data/limits.ts), not in a process's memory: every
// process of a service on one database counts the same failures and knows
// the same clients, and a restart forgets nothing.
import { createHash, randomBytes } from "node:crypto";
import { addFailure, addKnownDevice, addQuotaUse, clearFailures, failuresOf, knownDeviceSince, quotaUses, sweepLimits, type FailureRule } from "./data/limits";
import type { SqlStore } from "./data/database";

/** Failures allowed before any wait, the longest wait, and when failures are forgotten. */
export type ThrottleRule = FailureRule;

/** Where a try counts: the key tried, on its own lane or on a known client's (its token's hash). */
export interface Lane {
  key: string;
  /** "" for the key's own lane. */
  device: string;
}

/** How often a process removes what no longer counts. */
const SWEEP_EVERY_MS = 60_000;

export class Throttle {
  private lastSweep = 0;

  constructor(
    private readonly db: SqlStore,
    private readonly rule: ThrottleRule,
    private readonly now: () => number = () => Date.now(),
  ) {}

  /** How long (ms) the lane must wait before it may try again; 0 when it may now. */
  async waitFor(lane: Lane): Promise<number> {
    const now = this.now();
    const row = await failuresOf(this.db, lane.key, lane.device, this.rule, now);
    return row ? Math.max(0, row.waitUntil - now) : 0;
  }

  async failed(lane: Lane): Promise<void> {
    await addFailure(this.db, lane.key, lane.device, this.rule, this.now());
    await this.sweep();
  }

  async succeeded(lane: Lane): Promise<void> {
    await clearFailures(this.db, lane.key, lane.device);
    await this.sweep();
  }

  /** Now and then, what no longer counts goes: forgotten failures, clients long gone, quota uses past their time. */
  private async sweep(): Promise<void> {
    const now = this.now();
    if (now - this.lastSweep < SWEEP_EVERY_MS) return;
    this.lastSweep = now;
    await sweepLimits(this.db, now, now - this.rule.forgetMs, now - DEVICE_LIFETIME_MS);
  }
}

/** Per account (or number, or a known client's lane): five tries, then 1 s, 2 s, 4 s … up to five minutes. */
export const ACCOUNT_RULE: ThrottleRule = { free: 5, capMs: 5 * 60_000, forgetMs: 15 * 60_000 };

/** Clients remembered per account, and for how long after their last sign-in. */
const DEVICES_PER_KEY = 10;
const DEVICE_LIFETIME_MS = 90 * 24 * 60 * 60_000;

/**
 * The clients that have signed in to each key (account), by a random token
 * each was given; only the tokens' SHA-256 is kept.
 */
export class KnownDevices {
  constructor(
    private readonly db: SqlStore,
    private readonly now: () => number = () => Date.now(),
  ) {}

  /** A new token for a client that has just signed in to `key`. */
  async issue(key: string): Promise<string> {
    const token = randomBytes(32).toString("base64url");
    // The oldest go first.
    await addKnownDevice(this.db, key, digest(token), this.now(), DEVICES_PER_KEY);
    return token;
  }

  /** The lane of a try at `key` with this token: the client's own for a token given for `key`, else the key's. */
  async laneOf(key: string, token: unknown): Promise<Lane> {
    const own = { key, device: "" };
    if (typeof token !== "string" || token.length > 100) return own;
    const hash = digest(token);
    const since = await knownDeviceSince(this.db, key, hash);
    if (since === undefined || this.now() - since > DEVICE_LIFETIME_MS) return own;
    return { key, device: hash };
  }
}

const digest = (token: string) => createHash("sha256").update(token).digest("base64url");

export interface QuotaRule {
  /** Uses allowed within the window. */
  max: number;
  /** The window, in ms. */
  windowMs: number;
}

/**
 * Bounds how often each key may do something (such as be sent a code):
 * at most `max` uses within any window of `windowMs`. Its uses are kept
 * under its name; a check and the use that follows belong in one
 * transaction, so that two at once cannot both take the last use.
 */
export class Quota {
  constructor(
    private readonly db: SqlStore,
    private readonly name: string,
    private readonly rule: QuotaRule,
    private readonly now: () => number = () => Date.now(),
  ) {}

  /** How long (ms) the key must wait for its next use; 0 when it may use one now. */
  async waitFor(key: string): Promise<number> {
    const now = this.now();
    const uses = await quotaUses(this.db, this.name, key, now);
    return uses.count < this.rule.max ? 0 : Math.max(1, (uses.firstEnds ?? now) - now);
  }

  /** Counts one use of the key. */
  async use(key: string): Promise<void> {
    const now = this.now();
    await addQuotaUse(this.db, this.name, key, now, now + this.rule.windowMs);
  }
}

export function waitText(ms: number): string {
  const seconds = Math.ceil(ms / 1000);
  const when = seconds < 120 ? `${seconds} second${seconds === 1 ? "" : "s"}` : `${Math.ceil(seconds / 60)} minutes`;
  return `Too many tries. Wait ${when}, then try again.`;
}
