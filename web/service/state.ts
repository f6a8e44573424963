// The service's state: its records' shapes and the database that keeps them
// (schema.ts has the tables).
import { randomBytes } from "node:crypto";
import { PASSWORD_COST, hashPassword, hashPasswordNow } from "./passwords";
import { isIsoDate as isCalendarDate, monthLength, stepDate, weekdayOf } from "./dates";
import Database from "better-sqlite3";
import { HttpError } from "./http";
import { FORGET_USER, TABLES } from "./data/tables";
import { defaultSettings, migrate, tokenHash } from "./schema";

export interface UserRecord {
  id: number;
  firstName: string;
  lastName: string;
  email: string;
  /** The password as a salted scrypt hash (see hashPassword), never as given. */
  passwordHash: string;
  username: string | null;
  timezone: string;
  phoneNumber: string | null;
  phoneVerified: boolean;
  personaId: number;
  activeSubscription: boolean;
  /** Identity-provider user ids linked to the account. */
  google: string | null;
  apple: string | null;
  createdAt: string;
}

/** A session as it is kept: its tokens only as hashes. */
export interface TokenSession {
  userId: number;
  accessHash: string;
  refreshHash: string;
  accessExpiresAt: number;
}

/** A new session's tokens, which only the caller ever sees. */
export interface IssuedTokens {
  accessToken: string;
  refreshToken: string;
}

/** A token of 256 random bits. */
export const newToken = () => randomBytes(32).toString("base64url");

export interface TaskSeries {
  id: number;
  ownerId: number;
  title: string;
  description: string;
  notes: string;
  /** The date of a single task; the first date of a repeating one (null: undated, or from creation). */
  dueDate: string | null;
  dueTime: string | null;
  reminderDate: string | null;
  reminderTime: string | null;
  frequency: "" | "daily" | "weekly" | "monthly";
  daysOfWeek: string;
  dayOfMonth: number | null;
  /** Status of a single task; occurrences of a repeating one keep theirs in task_occurrence_status. */
  status: string;
  tags: unknown[];
  taskTypeId: number | null;
  participantIds: number[];
  createdAt: string;
  /** Last date of a repeating task whose later occurrences were removed. */
  until: string | null;
}

export interface ActiveFocus {
  id: number;
  userId: number;
  taskId: number | null;
  occurrenceId: number | null;
  taskTitle: string;
  isRecurring: boolean;
  status: "active" | "paused";
  startTime: string;
  elapsedSeconds: number;
  plannedDurationSeconds: number;
  originCode: string;
  originName: string;
  originLat: number;
  originLng: number;
  destinationCode: string;
  destinationName: string;
  destinationLat: number;
  destinationLng: number;
  clientStartedAt: string | null;
}

export interface NoteRecord {
  id: number;
  ownerId: number;
  title: string | null;
  body: string;
  /** The body hash at the last scan; null until scanned. */
  scannedHash: string | null;
  taskCount: number;
  createdAt: string;
  updatedAt: string;
}

export interface NoteSuggestionRecord {
  id: number;
  noteId: number;
  text: string;
  dueDate: string | null;
  status: "open" | "added" | "dismissed";
  source: "ai" | "manual";
  /** The task made from the suggestion, while it is added. */
  taskId: number | null;
}

export interface FriendRequestRecord {
  id: number;
  requesterId: number;
  addresseeId: number;
  createdAt: string;
}

export interface Friendship {
  a: number;
  b: number;
  since: string;
}

export interface EntityRecord {
  id: number;
  userId: number;
  displayName: string;
  typeId: number;
  description: string | null;
  /** As the service stores them: the display name first, then the other names. */
  aliases: string[];
  createdBy: "user" | "model";
  summaries: { periodType: string; periodKey: string; text: string }[];
  /** Journal mentions as sent (seeded raw, so a test can send odd values). */
  mentions: { entryDate: unknown; mood: unknown; excerpt: unknown }[];
}

export interface JournalRecord {
  userId: number;
  /** The entry's calendar date (ISO). */
  date: string;
  body: string;
  mood: number | null;
  createdAt: string;
  updatedAt: string;
}

export interface EntitySettingsRecord {
  autoCreate: boolean;
  limit: number;
}

export { PASSWORD_COST, LIGHT_PASSWORD_COST } from "./passwords";

export const QUALIFY_SECONDS = 900;
export const DEFAULT_ANNUAL_LEAVE = 3;

type Row = Record<string, any>;

function userFrom(row: Row): UserRecord {
  return {
    id: row.id,
    firstName: row.first_name,
    lastName: row.last_name,
    email: row.email,
    passwordHash: row.password_hash,
    username: row.username,
    timezone: row.timezone,
    phoneNumber: row.phone_number,
    phoneVerified: row.phone_verified === 1,
    personaId: row.persona_id,
    activeSubscription: row.active_subscription === 1,
    google: row.google,
    apple: row.apple,
    createdAt: row.created_at,
  };
}

function sessionFrom(row: Row): TokenSession {
  return { userId: row.user_id, accessHash: row.access_hash, refreshHash: row.refresh_hash, accessExpiresAt: row.access_expires_at };
}

/**
 * The service's state: the tables of a SQLite database (a file, or in memory
 * for tests and journeys). Routes read and write the rows they need through
 * `q` (prepared once per text); the server runs each request in a
 * transaction of its own (`write`).
 */
export class ServiceDb {
  readonly sql: Database.Database;
  private readonly statements = new Map<string, Database.Statement>();
  /**
   * A planned length that every new flight gets instead of the one it asks
   * for, set through the control API so that a test can wait for a landing.
   * Not kept: a restart or a reset forgets it.
   */
  forcedPlannedSeconds: number | null = null;

  /**
   * @param passwordCost scrypt's cost for the passwords this state hashes.
   * @param sql an opened database in the current layout; a new in-memory one without it.
   */
  constructor(
    readonly passwordCost = PASSWORD_COST,
    sql?: Database.Database,
  ) {
    if (sql) this.sql = sql;
    else {
      this.sql = new Database(":memory:");
      migrate(this.sql);
    }
    // Whether a note's title or body holds the words looked for (lower case),
    // without regard to case, as JavaScript folds case (SQLite's lower() folds ASCII only).
    this.sql.function("note_matches", { deterministic: true }, (title, body, q) =>
      `${title ?? ""}\n${body}`.toLowerCase().includes(String(q)) ? 1 : 0,
    );
  }

  /** The prepared statement for this text (prepared on first use). */
  q(text: string): Database.Statement {
    let statement = this.statements.get(text);
    if (!statement) {
      statement = this.sql.prepare(text);
      this.statements.set(text, statement);
    }
    return statement;
  }

  /** Runs `work` in one transaction: all of its writes are kept, or none (it threw). */
  write<T>(work: () => T): T {
    return this.sql.transaction(work)();
  }

  /** Forgets everything. */
  clear(): void {
    this.write(() => {
      for (const table of TABLES) this.sql.exec(`DELETE FROM ${table.name}`);
      defaultSettings(this.sql);
    });
    this.forcedPlannedSeconds = null;
  }

  close(): void {
    if (this.sql.open) this.sql.close();
  }

  // ---- settings and the id counter -------------------------------------------

  private setting(column: string): any {
    return (this.q(`SELECT ${column} AS value FROM service_settings`).get() as Row).value;
  }

  private setSetting(column: string, value: unknown): void {
    this.q(`UPDATE service_settings SET ${column} = ?`).run(value);
  }

  /** A new id, from the one counter every kind of record shares. */
  id(): number {
    return (this.q("UPDATE service_settings SET next_id = next_id + 1 RETURNING next_id - 1 AS id").get() as Row).id;
  }

  get accessTtlSeconds(): number {
    return this.setting("access_ttl_seconds");
  }
  set accessTtlSeconds(value: number) {
    this.setSetting("access_ttl_seconds", value);
  }

  /** A fixed "now" (ms since the epoch); null for the real clock. */
  get fixedNow(): number | null {
    return this.setting("fixed_now");
  }
  set fixedNow(value: number | null) {
    this.setSetting("fixed_now", value);
  }

  /** Notes per page of GET /notes. */
  get notesPageSize(): number {
    return this.setting("notes_page_size");
  }
  set notesPageSize(value: number) {
    this.setSetting("notes_page_size", value);
  }

  /** Scans a user may run per day (in the user's zone); null for no limit. */
  get noteScanLimit(): number | null {
    return this.setting("note_scan_limit");
  }
  set noteScanLimit(value: number | null) {
    this.setSetting("note_scan_limit", value);
  }

  /** What POST /transcribe answers. */
  get transcriptText(): string {
    return this.setting("transcript_text");
  }
  set transcriptText(value: string) {
    this.setSetting("transcript_text", value);
  }

  now(): Date {
    return new Date(this.fixedNow ?? Date.now());
  }

  // ---- users and tokens ----------------------------------------------------

  /**
   * A new account. Its password comes hashed (`passwordHash`, made off the
   * event loop by `hashPassword`); a `password` given instead is hashed here
   * and now, which only seeding does.
   */
  addUser(fields: Partial<UserRecord> & { email: string; password?: string }): UserRecord {
    const email = fields.email.trim().toLowerCase();
    if (this.userByEmail(email)) throw new HttpError(409, "An account with this email already exists.");
    if (fields.username && this.userByUsername(fields.username)) throw new HttpError(409, "That username is taken.");
    const id = fields.id ?? this.id();
    if (this.user(id)) throw new HttpError(409, `User ${id} already exists.`);
    this.q("UPDATE service_settings SET next_id = max(next_id, ?)").run(id + 1);
    const user: UserRecord = {
      id,
      firstName: fields.firstName ?? "",
      lastName: fields.lastName ?? "",
      email,
      passwordHash: fields.passwordHash ?? hashPasswordNow(fields.password ?? "password", this.passwordCost),
      username: fields.username ?? null,
      timezone: fields.timezone ?? "UTC",
      phoneNumber: fields.phoneNumber ?? null,
      phoneVerified: fields.phoneVerified ?? false,
      personaId: fields.personaId ?? 1,
      activeSubscription: fields.activeSubscription ?? false,
      google: fields.google ?? null,
      apple: fields.apple ?? null,
      createdAt: this.now().toISOString(),
    };
    this.q(
      `INSERT INTO users (id, email, password_hash, first_name, last_name, username, timezone, phone_number, phone_verified,
         persona_id, active_subscription, google, apple, created_at)
       VALUES (@id, @email, @passwordHash, @firstName, @lastName, @username, @timezone, @phoneNumber, @phoneVerified,
         @personaId, @activeSubscription, @google, @apple, @createdAt)`,
    ).run({ ...user, phoneVerified: user.phoneVerified ? 1 : 0, activeSubscription: user.activeSubscription ? 1 : 0 });
    return user;
  }

  /** Writes back a user changed in place. */
  saveUser(user: UserRecord): void {
    this.q(
      `UPDATE users SET email = @email, password_hash = @passwordHash, first_name = @firstName, last_name = @lastName,
         username = @username, timezone = @timezone, phone_number = @phoneNumber, phone_verified = @phoneVerified,
         persona_id = @personaId, active_subscription = @activeSubscription, google = @google, apple = @apple
       WHERE id = @id`,
    ).run({
      id: user.id,
      email: user.email,
      passwordHash: user.passwordHash,
      firstName: user.firstName,
      lastName: user.lastName,
      username: user.username,
      timezone: user.timezone,
      phoneNumber: user.phoneNumber,
      phoneVerified: user.phoneVerified ? 1 : 0,
      personaId: user.personaId,
      activeSubscription: user.activeSubscription ? 1 : 0,
      google: user.google,
      apple: user.apple,
    });
  }

  /** The stored form of a password at this state's cost, hashed off the event loop. */
  hashPassword(password: string): Promise<string> {
    return hashPassword(password, this.passwordCost);
  }

  user(id: number): UserRecord | undefined {
    const row = this.q("SELECT * FROM users WHERE id = ?").get(id) as Row | undefined;
    return row && userFrom(row);
  }

  /** Every user, in id order. */
  allUsers(): UserRecord[] {
    return (this.q("SELECT * FROM users ORDER BY id").all() as Row[]).map(userFrom);
  }

  userByEmail(email: string): UserRecord | undefined {
    const row = this.q("SELECT * FROM users WHERE email = ? ORDER BY id LIMIT 1").get(email.trim().toLowerCase()) as Row | undefined;
    return row && userFrom(row);
  }

  userByUsername(username: string): UserRecord | undefined {
    const wanted = username.trim().replace(/^@/, "");
    const row = this.q("SELECT * FROM users WHERE username = ? COLLATE NOCASE ORDER BY id LIMIT 1").get(wanted) as Row | undefined;
    return row && userFrom(row);
  }

  /** The user an identity provider's user id is linked to. */
  userByProvider(provider: "google" | "apple", uid: string): UserRecord | undefined {
    const row = this.q(`SELECT * FROM users WHERE ${provider} = ? ORDER BY id LIMIT 1`).get(uid) as Row | undefined;
    return row && userFrom(row);
  }

  /** A user named by id or e-mail (used by seeding and control calls). */
  userRef(ref: unknown): UserRecord {
    const user = typeof ref === "number" ? this.user(ref) : typeof ref === "string" ? this.userByEmail(ref) : undefined;
    if (!user) throw new HttpError(400, `Unknown user ${JSON.stringify(ref)}.`);
    return user;
  }

  /** A new session for the user; its tokens are kept only as hashes. */
  issueTokens(userId: number): IssuedTokens {
    // Each session takes a number from the shared counter, as sessions always
    // have, so the ids of later records come out as they always did.
    this.id();
    const tokens = { accessToken: newToken(), refreshToken: newToken() };
    this.q("INSERT INTO sessions (access_hash, refresh_hash, user_id, access_expires_at) VALUES (?, ?, ?, ?)").run(
      tokenHash(tokens.accessToken),
      tokenHash(tokens.refreshToken),
      userId,
      Date.now() + this.accessTtlSeconds * 1000,
    );
    return tokens;
  }

  session(accessToken: string): TokenSession | undefined {
    const row = this.q("SELECT * FROM sessions WHERE access_hash = ?").get(tokenHash(accessToken)) as Row | undefined;
    return row && sessionFrom(row);
  }

  sessionByRefreshToken(refreshToken: string): TokenSession | undefined {
    const row = this.q("SELECT * FROM sessions WHERE refresh_hash = ?").get(tokenHash(refreshToken)) as Row | undefined;
    return row && sessionFrom(row);
  }

  revokeSession(session: TokenSession): void {
    this.q("DELETE FROM sessions WHERE access_hash = ?").run(session.accessHash);
  }

  /** Ends every session of the user. */
  revokeSessionsOf(userId: number): void {
    this.q("DELETE FROM sessions WHERE user_id = ?").run(userId);
  }

  expireAccessTokens(): void {
    this.q("UPDATE sessions SET access_expires_at = 0").run();
  }

  /** The phone number a verification token was issued for. */
  phoneToken(token: string): string | undefined {
    return (this.q("SELECT phone_number FROM phone_tokens WHERE token_hash = ?").get(tokenHash(token)) as Row | undefined)?.phone_number;
  }

  /** A new phone verification token for the number (kept only as a hash). */
  addPhoneToken(phone: string): string {
    const token = newToken();
    this.q("INSERT OR REPLACE INTO phone_tokens (token_hash, phone_number) VALUES (?, ?)").run(tokenHash(token), phone);
    return token;
  }

  deletePhoneToken(token: string): void {
    this.q("DELETE FROM phone_tokens WHERE token_hash = ?").run(tokenHash(token));
  }

  /** Forgets the user and everything that is theirs (every table's rows, as data/tables.ts names them). */
  deleteUser(userId: number): void {
    for (const text of FORGET_USER) this.q(text).run({ user: userId });
  }

  // ---- friends -------------------------------------------------------------

  friendship(a: number, b: number): Friendship | undefined {
    return this.q("SELECT a, b, since FROM friendships WHERE (a = @a AND b = @b) OR (a = @b AND b = @a)").get({ a, b }) as
      | Friendship
      | undefined;
  }

  /** The user's friendships, in the order they were made. */
  friendshipsOf(userId: number): Friendship[] {
    return this.q("SELECT a, b, since FROM friendships WHERE a = @user OR b = @user ORDER BY rowid").all({ user: userId }) as Friendship[];
  }

  friendIds(userId: number): number[] {
    return this.friendshipsOf(userId).map((f) => (f.a === userId ? f.b : f.a));
  }

  addFriendship(a: number, b: number, since?: string): void {
    if (a === b || this.friendship(a, b)) return;
    this.q("INSERT INTO friendships (a, b, since) VALUES (?, ?, ?)").run(a, b, since ?? this.now().toISOString());
  }

  removeFriendship(a: number, b: number): void {
    this.q("DELETE FROM friendships WHERE (a = @a AND b = @b) OR (a = @b AND b = @a)").run({ a, b });
  }

  pendingRequest(from: number, to: number): FriendRequestRecord | undefined {
    const row = this.q("SELECT * FROM friend_requests WHERE requester_id = ? AND addressee_id = ? ORDER BY id LIMIT 1").get(from, to) as
      | Row
      | undefined;
    return row && friendRequestFrom(row);
  }
}

export function friendRequestFrom(row: Row): FriendRequestRecord {
  return { id: row.id, requesterId: row.requester_id, addresseeId: row.addressee_id, createdAt: row.created_at };
}

/** The user as the service sends it (snake_case). */
export function wireUser(user: UserRecord): Record<string, unknown> {
  return {
    id: user.id,
    first_name: user.firstName,
    last_name: user.lastName,
    email: user.email,
    timezone: user.timezone,
    phone_number: user.phoneNumber,
    phone_verified: user.phoneVerified,
    username: user.username,
    persona_id: user.personaId,
    active_subscription: user.activeSubscription,
  };
}

export function displayName(user: UserRecord): string {
  return `${user.firstName} ${user.lastName}`.trim() || user.username || user.email;
}

// ---- calendar --------------------------------------------------------------

/** A real calendar date "YYYY-MM-DD" of the years 1000–9999 (see dates.ts). */
export function isIsoDate(value: unknown): value is string {
  return isCalendarDate(value);
}

export function isClockTime(value: unknown): value is string {
  return typeof value === "string" && /^([01]\d|2[0-3]):[0-5]\d$/.test(value);
}

export function isTimeZone(zone: string): boolean {
  try {
    new Intl.DateTimeFormat("en-CA", { timeZone: zone });
    return true;
  } catch {
    return false;
  }
}

export function dateInZone(at: Date, zone: string): string {
  try {
    return new Intl.DateTimeFormat("en-CA", { timeZone: zone, year: "numeric", month: "2-digit", day: "2-digit" }).format(at);
  } catch {
    return at.toISOString().slice(0, 10);
  }
}

/** The date n days on; past either end of the calendar, a text that sorts beyond every date (see dates.ts). */
export function addDays(date: string, n: number): string {
  return stepDate(date, n);
}

/** 1 = Monday … 7 = Sunday. */
export function isoWeekday(date: string): number {
  return weekdayOf(date) ?? 1;
}

export function daysInMonth(date: string): number {
  return monthLength(date) ?? 31;
}
