// The service's state: its records' shapes and the database that keeps them
// (schema.ts has the tables).
import { randomBytes } from "node:crypto";
import { PASSWORD_COST, hashPassword, hashPasswordNow } from "./passwords";
import { isIsoDate as isCalendarDate, monthLength, stepDate, weekdayOf } from "./dates";
import Database from "better-sqlite3";
import { sql, type Kysely } from "kysely";
import { HttpError } from "./http";
import { FORGET_USER, TABLES } from "./data/tables";
import { SqlStore, type Row } from "./data/database";
import { migrateToLatest, sqliteKysely } from "./data/engine";
import { DEFAULT_SETTINGS, DEFAULT_TRANSCRIPT, migrate, tokenHash } from "./schema";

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

/** The service's own settings, kept in its one row of service_settings. */
export interface ServiceSettings {
  accessTtlSeconds: number;
  /** A fixed "now" (ms since the epoch); null for the real clock. */
  fixedNow: number | null;
  /** Notes per page of GET /notes. */
  notesPageSize: number;
  /** Scans a user may run per day (in the user's zone); null for no limit. */
  noteScanLimit: number | null;
  /** What POST /transcribe answers. */
  transcriptText: string;
}

const SETTING_COLUMNS: Record<keyof ServiceSettings, string> = {
  accessTtlSeconds: "access_ttl_seconds",
  fixedNow: "fixed_now",
  notesPageSize: "notes_page_size",
  noteScanLimit: "note_scan_limit",
  transcriptText: "transcript_text",
};

function settingsFrom(row: Row): ServiceSettings {
  const settings = {} as Record<string, unknown>;
  for (const [name, column] of Object.entries(SETTING_COLUMNS)) settings[name] = row[column];
  return settings as unknown as ServiceSettings;
}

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
  /** The settings row as last read or written (only this process changes it). */
  private settings: ServiceSettings;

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
      this.settings = settingsFrom(sqlite.prepare("SELECT * FROM service_settings").get() as Row);
    } else this.settings = postgres!.settings;
  }

  /** A state kept in the PostgreSQL database that `kysely` reaches, brought to the newest layout. */
  static async onPostgres(kysely: Kysely<any>, passwordCost = PASSWORD_COST): Promise<ServiceDb> {
    await migrateToLatest(kysely);
    const row = await firstSettings(kysely);
    return new ServiceDb(passwordCost, undefined, { kysely, settings: settingsFrom(row) });
  }

  /** Forgets everything. */
  async clear(): Promise<void> {
    await this.write(async () => {
      for (const table of TABLES) await this.q(`DELETE FROM ${table.name}`).run();
      await this.q(DEFAULT_SETTINGS).run(DEFAULT_TRANSCRIPT);
      if (this.engine === "postgres") await this.q("SELECT setval('record_ids', 1, false)").run();
      this.settings = settingsFrom((await this.q("SELECT * FROM service_settings").get())!);
    });
    this.forcedPlannedSeconds = null;
  }

  /** Closes the database once the work already begun on it is done. */
  async close(): Promise<void> {
    const sqlite = this.sqlite;
    if (sqlite) await this.exclusive(() => sqlite.open && sqlite.close());
    else await this.kysely.destroy();
  }

  // ---- settings and the id counter -------------------------------------------

  /** Changes some of the service's settings. */
  async configure(changes: Partial<ServiceSettings>): Promise<void> {
    for (const [name, value] of Object.entries(changes)) {
      const column = SETTING_COLUMNS[name as keyof ServiceSettings];
      if (!column || value === undefined) continue;
      await this.q(`UPDATE service_settings SET ${column} = ?`).run(value);
    }
    this.settings = { ...this.settings, ...changes };
  }

  /** A new id, from the one counter every kind of record shares. */
  async id(): Promise<number> {
    // On PostgreSQL the counter is a sequence: requests side by side take
    // numbers without waiting on (or failing over) one row.
    const next = this.pick({
      sqlite: "UPDATE service_settings SET next_id = next_id + 1 RETURNING next_id - 1 AS id",
      postgres: "SELECT nextval('record_ids') AS id",
    });
    return (await this.q(next).get())!.id;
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

  // ---- users and tokens ----------------------------------------------------

  /**
   * A new account. Its password comes hashed (`passwordHash`, made off the
   * event loop by `hashPassword`); a `password` given instead is hashed here
   * and now, which only seeding does.
   */
  async addUser(fields: Partial<UserRecord> & { email: string; password?: string }): Promise<UserRecord> {
    const email = fields.email.trim().toLowerCase();
    if (await this.userByEmail(email)) throw new HttpError(409, "An account with this email already exists.");
    if (fields.username && (await this.userByUsername(fields.username))) throw new HttpError(409, "That username is taken.");
    const id = fields.id ?? (await this.id());
    if (await this.user(id)) throw new HttpError(409, `User ${id} already exists.`);
    await this.q(
      this.pick({
        sqlite: "UPDATE service_settings SET next_id = CASE WHEN next_id > @next THEN next_id ELSE @next END",
        postgres: "SELECT setval('record_ids', GREATEST((SELECT last_value FROM record_ids), @next - 1))",
      }),
    ).run({ next: id + 1 });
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
    await this.q(
      `INSERT INTO users (id, email, password_hash, first_name, last_name, username, timezone, phone_number, phone_verified,
         persona_id, active_subscription, google, apple, created_at)
       VALUES (@id, @email, @passwordHash, @firstName, @lastName, @username, @timezone, @phoneNumber, @phoneVerified,
         @personaId, @activeSubscription, @google, @apple, @createdAt)`,
    ).run(user);
    return user;
  }

  /** Writes back a user changed in place. */
  async saveUser(user: UserRecord): Promise<void> {
    await this.q(
      `UPDATE users SET email = @email, password_hash = @passwordHash, first_name = @firstName, last_name = @lastName,
         username = @username, timezone = @timezone, phone_number = @phoneNumber, phone_verified = @phoneVerified,
         persona_id = @personaId, active_subscription = @activeSubscription, google = @google, apple = @apple
       WHERE id = @id`,
    ).run(user);
  }

  /** The stored form of a password at this state's cost, hashed off the event loop. */
  hashPassword(password: string): Promise<string> {
    return hashPassword(password, this.passwordCost);
  }

  async user(id: number): Promise<UserRecord | undefined> {
    const row = await this.q("SELECT * FROM users WHERE id = ?").get(id);
    return row && userFrom(row);
  }

  /** Every user, in id order. */
  async allUsers(): Promise<UserRecord[]> {
    return (await this.q("SELECT * FROM users ORDER BY id").all()).map(userFrom);
  }

  async userByEmail(email: string): Promise<UserRecord | undefined> {
    const row = await this.q("SELECT * FROM users WHERE email = ? ORDER BY id LIMIT 1").get(email.trim().toLowerCase());
    return row && userFrom(row);
  }

  async userByUsername(username: string): Promise<UserRecord | undefined> {
    const wanted = username.trim().replace(/^@/, "");
    const match = this.pick({ sqlite: "username = ? COLLATE NOCASE", postgres: "lower(username) = lower(?)" });
    const row = await this.q(`SELECT * FROM users WHERE ${match} ORDER BY id LIMIT 1`).get(wanted);
    return row && userFrom(row);
  }

  /** The user an identity provider's user id is linked to. */
  async userByProvider(provider: "google" | "apple", uid: string): Promise<UserRecord | undefined> {
    const column = provider === "google" ? "google" : "apple";
    const row = await this.q(`SELECT * FROM users WHERE ${column} = ? ORDER BY id LIMIT 1`).get(uid);
    return row && userFrom(row);
  }

  /** A user named by id or e-mail (used by seeding and control calls). */
  async userRef(ref: unknown): Promise<UserRecord> {
    const user = typeof ref === "number" ? await this.user(ref) : typeof ref === "string" ? await this.userByEmail(ref) : undefined;
    if (!user) throw new HttpError(400, `Unknown user ${JSON.stringify(ref)}.`);
    return user;
  }

  /** A new session for the user; its tokens are kept only as hashes. */
  async issueTokens(userId: number): Promise<IssuedTokens> {
    // Each session takes a number from the shared counter, as sessions always
    // have, so the ids of later records come out as they always did.
    await this.id();
    const tokens = { accessToken: newToken(), refreshToken: newToken() };
    await this.q("INSERT INTO sessions (access_hash, refresh_hash, user_id, access_expires_at) VALUES (?, ?, ?, ?)").run(
      tokenHash(tokens.accessToken),
      tokenHash(tokens.refreshToken),
      userId,
      Date.now() + this.accessTtlSeconds * 1000,
    );
    return tokens;
  }

  async session(accessToken: string): Promise<TokenSession | undefined> {
    const row = await this.q("SELECT * FROM sessions WHERE access_hash = ?").get(tokenHash(accessToken));
    return row && sessionFrom(row);
  }

  async sessionByRefreshToken(refreshToken: string): Promise<TokenSession | undefined> {
    const row = await this.q("SELECT * FROM sessions WHERE refresh_hash = ?").get(tokenHash(refreshToken));
    return row && sessionFrom(row);
  }

  async revokeSession(session: TokenSession): Promise<void> {
    await this.q("DELETE FROM sessions WHERE access_hash = ?").run(session.accessHash);
  }

  /** Ends every session of the user. */
  async revokeSessionsOf(userId: number): Promise<void> {
    await this.q("DELETE FROM sessions WHERE user_id = ?").run(userId);
  }

  async expireAccessTokens(): Promise<void> {
    await this.q("UPDATE sessions SET access_expires_at = 0").run();
  }

  /** The phone number a verification token was issued for. */
  async phoneToken(token: string): Promise<string | undefined> {
    return (await this.q("SELECT phone_number FROM phone_tokens WHERE token_hash = ?").get(tokenHash(token)))?.phone_number;
  }

  /** A new phone verification token for the number (kept only as a hash). */
  async addPhoneToken(phone: string): Promise<string> {
    const token = newToken();
    await this.q(
      "INSERT INTO phone_tokens (token_hash, phone_number) VALUES (?, ?) ON CONFLICT (token_hash) DO UPDATE SET phone_number = excluded.phone_number",
    ).run(tokenHash(token), phone);
    return token;
  }

  async deletePhoneToken(token: string): Promise<void> {
    await this.q("DELETE FROM phone_tokens WHERE token_hash = ?").run(tokenHash(token));
  }

  /** Forgets the user and everything that is theirs (every table's rows, as data/tables.ts names them). */
  async deleteUser(userId: number): Promise<void> {
    for (const text of FORGET_USER) await this.q(text).run({ user: userId });
  }

  // ---- friends -------------------------------------------------------------

  async friendship(a: number, b: number): Promise<Friendship | undefined> {
    return (await this.q("SELECT a, b, since FROM friendships WHERE (a = @a AND b = @b) OR (a = @b AND b = @a)").get({ a, b })) as
      | Friendship
      | undefined;
  }

  /** The user's friendships, in the order they were made. */
  async friendshipsOf(userId: number): Promise<Friendship[]> {
    return (await this.q(`SELECT a, b, since FROM friendships WHERE a = @user OR b = @user ORDER BY ${this.insertionOrder}`).all({
      user: userId,
    })) as Friendship[];
  }

  async friendIds(userId: number): Promise<number[]> {
    return (await this.friendshipsOf(userId)).map((f) => (f.a === userId ? f.b : f.a));
  }

  async addFriendship(a: number, b: number, since?: string): Promise<void> {
    if (a === b || (await this.friendship(a, b))) return;
    await this.q("INSERT INTO friendships (a, b, since) VALUES (?, ?, ?)").run(a, b, since ?? this.now().toISOString());
  }

  async removeFriendship(a: number, b: number): Promise<void> {
    await this.q("DELETE FROM friendships WHERE (a = @a AND b = @b) OR (a = @b AND b = @a)").run({ a, b });
  }

  async pendingRequest(from: number, to: number): Promise<FriendRequestRecord | undefined> {
    const row = await this.q("SELECT * FROM friend_requests WHERE requester_id = ? AND addressee_id = ? ORDER BY id LIMIT 1").get(from, to);
    return row && friendRequestFrom(row);
  }
}

function inMemory(): Database.Database {
  const sqlite = new Database(":memory:");
  migrate(sqlite);
  return sqlite;
}

/** The settings row of a PostgreSQL database, made with the defaults when it has none yet. */
async function firstSettings(kysely: Kysely<any>): Promise<Row> {
  const read = async () => (await sql<Row>`SELECT * FROM service_settings`.execute(kysely)).rows[0];
  const row = await read();
  if (row) return row;
  await sql`INSERT INTO service_settings (id, next_id, access_ttl_seconds, fixed_now, notes_page_size, note_scan_limit, transcript_text)
    VALUES (1, 1, 3600, NULL, 20, 20, ${DEFAULT_TRANSCRIPT}) ON CONFLICT (id) DO NOTHING`.execute(kysely);
  return (await read())!;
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
