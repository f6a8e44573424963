// The service's state: its records' shapes and the database that keeps them
// (data/layouts.ts has the tables of a SQLite file).
import { PASSWORD_COST, hashPassword } from "./passwords";
import { isIsoDate as isCalendarDate, monthLength, stepDate, weekdayOf } from "./dates";
import Database from "better-sqlite3";
import type { Kysely } from "kysely";
import { HttpError } from "./http";
import * as users from "./data/users";
import * as friends from "./data/friends";
import { SETTING_COLUMNS, clearAll, currentSettings, firstSettings, nextId, saveSetting, sqliteSettings, type ServiceSettings } from "./data/settings";
import { SqlStore, type Outcome, type TransactionOptions } from "./data/database";
import { migrateToLatest, sqliteKysely } from "./data/engine";
import { migrate } from "./data/layouts";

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
  /** Counts the saves of the note's words (1 when made). */
  revision: number;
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
  /** Counts the saves of the entry (1 when made). */
  revision: number;
}

export interface EntitySettingsRecord {
  autoCreate: boolean;
  limit: number;
}

export { PASSWORD_COST, LIGHT_PASSWORD_COST } from "./passwords";
export { newToken } from "./data/users";
export { friendRequestFrom } from "./data/friends";
export type { ServiceSettings } from "./data/settings";

export const QUALIFY_SECONDS = 900;
export const DEFAULT_ANNUAL_LEAVE = 3;

/**
 * The service's state: the tables of a SQLite database (a file, or in memory
 * for tests and journeys) or of a PostgreSQL database. Routes read and write
 * the rows they need through the data layer's statements (`q`); the server
 * runs each request in a transaction of its own (`transaction`).
 */
export class ServiceDb extends SqlStore {
  /** The SQLite database, when the state is kept in one. */
  readonly sqlite: Database.Database | null;
  /**
   * A planned length that every new flight gets instead of the one it asks
   * for, set through the control API so that a test can wait for a landing.
   * Not kept: a restart or a reset forgets it.
   */
  forcedPlannedSeconds: number | null = null;
  /**
   * The settings row as last read or written. Only a test service's control
   * API changes it; a test service on a database other processes share reads
   * it again in each transaction (`followSettings`), so that all of them agree.
   */
  private settings: ServiceSettings;
  private settingsFollowed = false;

  /**
   * A state kept in SQLite.
   * @param passwordCost scrypt's cost for the passwords this state hashes.
   * @param sql an opened database in the current layout; a new in-memory one without it.
   */
  constructor(
    readonly passwordCost = PASSWORD_COST,
    sql?: Database.Database,
    postgres?: { kysely: Kysely<any>; settings: ServiceSettings },
  ) {
    const sqlite = postgres ? null : (sql ?? inMemory());
    super(postgres ? postgres.kysely : sqliteKysely(sqlite!), postgres ? "postgres" : "sqlite", sqlite ?? undefined);
    this.sqlite = sqlite;
    if (sqlite) {
      // Whether a note's title or body holds the words looked for (lower case),
      // without regard to case, as JavaScript folds case (SQLite's lower() folds ASCII only).
      sqlite.function("note_matches", { deterministic: true }, (title, body, q) =>
        `${title ?? ""}\n${body}`.toLowerCase().includes(String(q)) ? 1 : 0,
      );
      this.settings = sqliteSettings(sqlite);
    } else this.settings = postgres!.settings;
  }

  /** A state kept in the PostgreSQL database that `kysely` reaches, brought to the newest layout. */
  static async onPostgres(kysely: Kysely<any>, passwordCost = PASSWORD_COST): Promise<ServiceDb> {
    await migrateToLatest(kysely);
    return new ServiceDb(passwordCost, undefined, { kysely, settings: await firstSettings(kysely) });
  }

  /** Forgets everything. */
  async clear(): Promise<void> {
    this.settings = await this.write(() => clearAll(this));
    this.forcedPlannedSeconds = null;
  }

  /** Closes the database once the work already begun on it is done. */
  async close(): Promise<void> {
    const sqlite = this.sqlite;
    if (sqlite) await this.exclusive(() => sqlite.open && sqlite.close());
    else await this.kysely.destroy();
  }

  // ---- settings and the id counter -------------------------------------------

  /**
   * From now on each transaction begins by reading the settings row, which
   * another process on the same database may have changed; only PostgreSQL
   * is shared so (a SQLite database has one process).
   */
  followSettings(): void {
    this.settingsFollowed = this.engine === "postgres";
  }

  override async transaction<T>(work: () => Promise<T>, options?: TransactionOptions): Promise<Outcome<T>> {
    if (!this.settingsFollowed || this.inTransaction) return super.transaction(work, options);
    return super.transaction(async () => {
      this.settings = await currentSettings(this);
      return work();
    }, options);
  }

  /** Changes some of the service's settings. */
  async configure(changes: Partial<ServiceSettings>): Promise<void> {
    for (const [name, value] of Object.entries(changes)) {
      if (name in SETTING_COLUMNS && value !== undefined) await saveSetting(this, name as keyof ServiceSettings, value);
    }
    this.settings = { ...this.settings, ...changes };
  }

  /** A new id, from the one counter every kind of record shares. */
  id(): Promise<number> {
    return nextId(this);
  }

  get accessTtlSeconds(): number {
    return this.settings.accessTtlSeconds;
  }

  /** A fixed "now" (ms since the epoch); null for the real clock. */
  get fixedNow(): number | null {
    return this.settings.fixedNow;
  }

  /** Notes per page of GET /notes. */
  get notesPageSize(): number {
    return this.settings.notesPageSize;
  }

  /** Scans a user may run per day (in the user's zone); null for no limit. */
  get noteScanLimit(): number | null {
    return this.settings.noteScanLimit;
  }

  /** What POST /transcribe answers. */
  get transcriptText(): string {
    return this.settings.transcriptText;
  }

  now(): Date {
    return new Date(this.fixedNow ?? Date.now());
  }

  /** How rows of a table without a key of their own come back in the order they were added. */
  get insertionOrder(): string {
    return this.pick({ sqlite: "rowid", postgres: "seq" });
  }

  // ---- users, sessions and friends (data/users.ts, data/friends.ts) --------

  /**
   * A new account. Its password comes hashed (`passwordHash`, made off the
   * event loop by `hashPassword`); a `password` given instead is hashed here
   * and now, which only seeding does.
   */
  addUser(fields: Partial<UserRecord> & { email: string; password?: string }): Promise<UserRecord> {
    return users.addUser(this, fields);
  }

  /** Writes back a user changed in place. */
  saveUser(user: UserRecord): Promise<void> {
    return users.saveUser(this, user);
  }

  /** The stored form of a password at this state's cost, hashed off the event loop. */
  hashPassword(password: string): Promise<string> {
    return hashPassword(password, this.passwordCost);
  }

  user(id: number): Promise<UserRecord | undefined> {
    return users.userById(this, id);
  }

  /** Every user, in id order. */
  allUsers(): Promise<UserRecord[]> {
    return users.allUsers(this);
  }

  userByEmail(email: string): Promise<UserRecord | undefined> {
    return users.userByEmail(this, email);
  }

  userByUsername(username: string): Promise<UserRecord | undefined> {
    return users.userByUsername(this, username);
  }

  /** The user an identity provider's user id is linked to. */
  userByProvider(provider: "google" | "apple", uid: string): Promise<UserRecord | undefined> {
    return users.userByProvider(this, provider, uid);
  }

  /** A user named by id or e-mail (used by seeding and control calls). */
  async userRef(ref: unknown): Promise<UserRecord> {
    const user = typeof ref === "number" ? await this.user(ref) : typeof ref === "string" ? await this.userByEmail(ref) : undefined;
    if (!user) throw new HttpError(400, `Unknown user ${JSON.stringify(ref)}.`);
    return user;
  }

  /** A new session for the user; its tokens are kept only as hashes. */
  issueTokens(userId: number): Promise<IssuedTokens> {
    return users.issueTokens(this, userId);
  }

  session(accessToken: string): Promise<TokenSession | undefined> {
    return users.session(this, accessToken);
  }

  sessionByRefreshToken(refreshToken: string): Promise<TokenSession | undefined> {
    return users.sessionByRefreshToken(this, refreshToken);
  }

  revokeSession(session: TokenSession): Promise<void> {
    return users.revokeSession(this, session);
  }

  /** Ends every session of the user. */
  revokeSessionsOf(userId: number): Promise<void> {
    return users.revokeSessionsOf(this, userId);
  }

  expireAccessTokens(): Promise<void> {
    return users.expireAccessTokens(this);
  }

  /** The phone number a verification token was issued for. */
  phoneToken(token: string): Promise<string | undefined> {
    return users.phoneToken(this, token);
  }

  /** A new phone verification token for the number (kept only as a hash). */
  addPhoneToken(phone: string): Promise<string> {
    return users.addPhoneToken(this, phone);
  }

  deletePhoneToken(token: string): Promise<void> {
    return users.deletePhoneToken(this, token);
  }

  /** Forgets the user and everything that is theirs (every table's rows, as data/tables.ts names them). */
  deleteUser(userId: number): Promise<void> {
    return users.deleteUser(this, userId);
  }

  friendship(a: number, b: number): Promise<Friendship | undefined> {
    return friends.friendship(this, a, b);
  }

  /** The user's friendships, in the order they were made. */
  friendshipsOf(userId: number): Promise<Friendship[]> {
    return friends.friendshipsOf(this, userId);
  }

  async friendIds(userId: number): Promise<number[]> {
    return (await this.friendshipsOf(userId)).map((f) => (f.a === userId ? f.b : f.a));
  }

  addFriendship(a: number, b: number, since?: string): Promise<void> {
    return friends.addFriendship(this, a, b, since);
  }

  removeFriendship(a: number, b: number): Promise<void> {
    return friends.removeFriendship(this, a, b);
  }

  pendingRequest(from: number, to: number): Promise<FriendRequestRecord | undefined> {
    return friends.pendingRequest(this, from, to);
  }

}

function inMemory(): Database.Database {
  const sqlite = new Database(":memory:");
  migrate(sqlite);
  return sqlite;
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
