import { createHash, randomBytes } from "node:crypto";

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
// Kept in this process's memory: a restart forgets counts and tokens (the
// owner then signs in on the account's lane, as the first time).

export interface ThrottleRule {
  /** Failures allowed before any wait. */
  free: number;
  /** The longest wait, in ms. */
  capMs: number;
  /** Failures older than this are forgotten, in ms. */
  forgetMs: number;
}

interface Entry {
  failures: number;
  until: number;
  last: number;
}

export class Throttle {
  private readonly entries = new Map<string, Entry>();

  constructor(
    private readonly rule: ThrottleRule,
    private readonly now: () => number = () => Date.now(),
  ) {}

  /** How long (ms) the key must wait before it may try again; 0 when it may now. */
  waitFor(key: string): number {
    const entry = this.current(key);
    return entry ? Math.max(0, entry.until - this.now()) : 0;
  }

  failed(key: string): void {
    const now = this.now();
    const entry = this.current(key) ?? { failures: 0, until: 0, last: now };
    entry.failures += 1;
    entry.last = now;
    const over = entry.failures - this.rule.free;
    if (over > 0) entry.until = now + Math.min(this.rule.capMs, 1000 * 2 ** (over - 1));
    this.entries.set(key, entry);
    if (this.entries.size > 10_000) this.sweep();
  }

  succeeded(key: string): void {
    this.entries.delete(key);
  }

  clear(): void {
    this.entries.clear();
  }

  private current(key: string): Entry | undefined {
    const entry = this.entries.get(key);
    if (entry && this.now() - entry.last > this.rule.forgetMs && entry.until <= this.now()) {
      this.entries.delete(key);
      return undefined;
    }
    return entry;
  }

  private sweep(): void {
    for (const key of [...this.entries.keys()]) this.current(key);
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
  private readonly byKey = new Map<string, Map<string, number>>();

  constructor(private readonly now: () => number = () => Date.now()) {}

  /** A new token for a client that has just signed in to `key`. */
  issue(key: string): string {
    const token = randomBytes(32).toString("base64url");
    const devices = this.byKey.get(key) ?? new Map<string, number>();
    devices.set(digest(token), this.now());
    // The oldest go first.
    for (const old of [...devices.keys()].slice(0, Math.max(0, devices.size - DEVICES_PER_KEY))) devices.delete(old);
    this.byKey.delete(key);
    this.byKey.set(key, devices);
    if (this.byKey.size > 10_000) this.byKey.delete(this.byKey.keys().next().value!);
    return token;
  }

  /** The lane of a token given for `key`: a key of its own; null for no such token. */
  laneOf(key: string, token: unknown): string | null {
    if (typeof token !== "string" || token.length > 100) return null;
    const hash = digest(token);
    const since = this.byKey.get(key)?.get(hash);
    if (since === undefined || this.now() - since > DEVICE_LIFETIME_MS) return null;
    return `${key} device:${hash}`;
  }

  clear(): void {
    this.byKey.clear();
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
 * at most `max` uses within any window of `windowMs`.
 */
export class Quota {
  private readonly uses = new Map<string, number[]>();

  constructor(
    private readonly rule: QuotaRule,
    private readonly now: () => number = () => Date.now(),
  ) {}

  /** How long (ms) the key must wait for its next use; 0 when it may use one now. */
  waitFor(key: string): number {
    const recent = this.recent(key);
    return recent.length < this.rule.max ? 0 : Math.max(1, recent[0] + this.rule.windowMs - this.now());
  }

  /** Counts one use of the key. */
  use(key: string): void {
    const recent = this.recent(key);
    recent.push(this.now());
    this.uses.set(key, recent);
    if (this.uses.size > 10_000) for (const other of [...this.uses.keys()]) if (this.recent(other).length === 0) this.uses.delete(other);
  }

  clear(): void {
    this.uses.clear();
  }

  private recent(key: string): number[] {
    const since = this.now() - this.rule.windowMs;
    return (this.uses.get(key) ?? []).filter((at) => at > since);
  }
}

export function waitText(ms: number): string {
  const seconds = Math.ceil(ms / 1000);
  const when = seconds < 120 ? `${seconds} second${seconds === 1 ? "" : "s"}` : `${Math.ceil(seconds / 60)} minutes`;
  return `Too many tries. Wait ${when}, then try again.`;
}
