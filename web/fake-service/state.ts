// The service's whole state. A store (store.ts) keeps it: in memory only, or
// in a SQLite file that each request's changes are committed to.
import { randomBytes, scryptSync, timingSafeEqual } from "node:crypto";
import { HttpError } from "./http";

export interface FakeUser {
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

export interface TokenSession {
  userId: number;
  accessToken: string;
  refreshToken: string;
  accessExpiresAt: number;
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
  /** Status of a single task; occurrences of a repeating one keep theirs in occurrenceStatus. */
  status: string;
  occurrenceStatus: Record<string, string>;
  tags: unknown[];
  taskTypeId: number | null;
  participantIds: number[];
  createdAt: string;
  /** Dates removed from a repeating task. */
  exceptions: string[];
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

export interface FocusRecord {
  /** Focused seconds per calendar date (the user's day). */
  days: Record<string, number>;
  leaveDates: string[];
  annualLeaveRemaining: number;
  /** Focused seconds per task occurrence id. */
  byOccurrence: Record<string, number>;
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

export interface FakeEntity {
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

export interface EntityLink {
  /** The task series id. */
  taskId: number;
  entityId: number;
  /** Who made the task, when the assistant did ("model", "voice"). */
  source: string | null;
}

export interface JournalRecord {
  userId: number;
  /** The entry's calendar date (ISO). */
  date: string;
  body: string;
  mood: number | null;
  createdAt: string;
  updatedAt: string;
  /** Linked entity ids, in the order they were linked. */
  entityIds: number[];
}

export interface EntitySettingsRecord {
  autoCreate: boolean;
  limit: number;
}

/** scrypt's cost: the usual interactive work factor, and a light one for throwaway test state. */
export const PASSWORD_COST = 16384;
export const LIGHT_PASSWORD_COST = 1024;

/** "scrypt$<cost>$<salt>$<hash>", with a random salt. */
export function hashPassword(password: string, cost = PASSWORD_COST): string {
  const salt = randomBytes(16);
  const hash = scryptSync(password.normalize("NFC"), salt, 32, { N: cost, maxmem: 256 * cost * 8 });
  return `scrypt$${cost}$${salt.toString("base64")}$${hash.toString("base64")}`;
}

export function passwordMatches(password: unknown, stored: string): boolean {
  if (typeof password !== "string") return false;
  const [scheme, costText, saltText, hashText] = stored.split("$");
  const cost = Number(costText);
  if (scheme !== "scrypt" || !Number.isInteger(cost) || saltText === undefined || hashText === undefined) return false;
  const want = Buffer.from(hashText, "base64");
  const have = scryptSync(password.normalize("NFC"), Buffer.from(saltText, "base64"), want.length, { N: cost, maxmem: 256 * cost * 8 });
  return timingSafeEqual(have, want);
}

export const QUALIFY_SECONDS = 900;
export const DEFAULT_ANNUAL_LEAVE = 3;
export const FIXED_OTP = "123456";

export class FakeDb {
  /** The next id handed out by id() (kept by the store with the rest). */
  nextId = 1;
  users = new Map<number, FakeUser>();
  sessions = new Map<string, TokenSession>();
  refreshTokens = new Map<string, TokenSession>();
  tasks = new Map<number, TaskSeries>();
  /** Occurrence ids of repeating tasks, by "seriesId@date", and back. */
  occurrenceIds = new Map<string, number>();
  occurrences = new Map<number, { seriesId: number; date: string }>();
  focusActive = new Map<number, ActiveFocus>();
  focus = new Map<number, FocusRecord>();
  friendships: Friendship[] = [];
  friendRequests = new Map<number, FriendRequestRecord>();
  entities = new Map<number, FakeEntity>();
  entityLinks: EntityLink[] = [];
  entitySettings = new Map<number, EntitySettingsRecord>();
  /** Names of model-added entities the user deleted, per user: never added again. */
  rejectedEntities = new Map<number, string[]>();
  /** Each user's voice allowance for the day (routes/chat.ts). */
  voiceUsage = new Map<number, { usedSeconds: number; limitSeconds: number }>();
  /** Phone verification tokens issued, token → phone number. */
  phoneTokens = new Map<string, string>();
  notes = new Map<number, NoteRecord>();
  noteSuggestions = new Map<number, NoteSuggestionRecord>();
  /** Scans a user may run per day (in the user's zone); null for no limit. */
  noteScanLimit: number | null = 20;
  /** Scans run, by "userId@date". */
  noteScans = new Map<string, number>();
  /** Journal entries by "userId:date" (routes/journal.ts). */
  journal = new Map<string, JournalRecord>();
  /** Notes per page of GET /notes. */
  notesPageSize = 20;
  /** What POST /transcribe answers. */
  transcriptText = "Remember to call the dentist tomorrow";
  accessTtlSeconds = 3600;
  fixedNow: number | null = null;

  /** @param passwordCost scrypt's cost for the passwords this state hashes. */
  constructor(readonly passwordCost = PASSWORD_COST) {}

  id(): number {
    return this.nextId++;
  }

  now(): Date {
    return new Date(this.fixedNow ?? Date.now());
  }

  // ---- users and tokens ----------------------------------------------------

  addUser(fields: Partial<Omit<FakeUser, "passwordHash">> & { email: string; password?: string }): FakeUser {
    const email = fields.email.trim().toLowerCase();
    if (this.userByEmail(email)) throw new HttpError(409, "An account with this email already exists.");
    if (fields.username && this.userByUsername(fields.username)) throw new HttpError(409, "That username is taken.");
    const id = fields.id ?? this.id();
    if (this.users.has(id)) throw new HttpError(409, `User ${id} already exists.`);
    if (id >= this.nextId) this.nextId = id + 1;
    const user: FakeUser = {
      id,
      firstName: fields.firstName ?? "",
      lastName: fields.lastName ?? "",
      email,
      passwordHash: this.hashPassword(fields.password ?? "password"),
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
    this.users.set(id, user);
    return user;
  }

  hashPassword(password: string): string {
    return hashPassword(password, this.passwordCost);
  }

  userByEmail(email: string): FakeUser | undefined {
    const wanted = email.trim().toLowerCase();
    for (const user of this.users.values()) if (user.email === wanted) return user;
    return undefined;
  }

  userByUsername(username: string): FakeUser | undefined {
    const wanted = username.trim().replace(/^@/, "").toLowerCase();
    for (const user of this.users.values()) if (user.username?.toLowerCase() === wanted) return user;
    return undefined;
  }

  /** A user named by id or e-mail (used by seeding and control calls). */
  userRef(ref: unknown): FakeUser {
    const user =
      typeof ref === "number" ? this.users.get(ref) : typeof ref === "string" ? this.userByEmail(ref) : undefined;
    if (!user) throw new HttpError(400, `Unknown user ${JSON.stringify(ref)}.`);
    return user;
  }

  issueTokens(userId: number): TokenSession {
    const stamp = `${userId}.${this.id()}.${randomBytes(6).toString("hex")}`;
    const session: TokenSession = {
      userId,
      accessToken: `fake-access.${stamp}`,
      refreshToken: `fake-refresh.${stamp}`,
      accessExpiresAt: Date.now() + this.accessTtlSeconds * 1000,
    };
    this.sessions.set(session.accessToken, session);
    this.refreshTokens.set(session.refreshToken, session);
    return session;
  }

  revokeSession(session: TokenSession): void {
    this.sessions.delete(session.accessToken);
    this.refreshTokens.delete(session.refreshToken);
  }

  expireAccessTokens(): void {
    for (const session of this.sessions.values()) session.accessExpiresAt = 0;
  }

  deleteUser(userId: number): void {
    this.users.delete(userId);
    for (const session of [...this.sessions.values()]) if (session.userId === userId) this.revokeSession(session);
    for (const [id, series] of this.tasks) {
      if (series.ownerId === userId) this.tasks.delete(id);
      else series.participantIds = series.participantIds.filter((p) => p !== userId);
    }
    for (const [id, note] of this.notes) {
      if (note.ownerId !== userId) continue;
      this.notes.delete(id);
      for (const [sid, suggestion] of this.noteSuggestions) if (suggestion.noteId === id) this.noteSuggestions.delete(sid);
    }
    for (const [key, entry] of this.journal) if (entry.userId === userId) this.journal.delete(key);
    this.focusActive.delete(userId);
    this.focus.delete(userId);
    this.voiceUsage.delete(userId);
    this.friendships = this.friendships.filter((f) => f.a !== userId && f.b !== userId);
    for (const [id, request] of this.friendRequests) {
      if (request.requesterId === userId || request.addresseeId === userId) this.friendRequests.delete(id);
    }
    for (const [id, entity] of this.entities) {
      if (entity.userId === userId) this.entities.delete(id);
    }
    this.entityLinks = this.entityLinks.filter((link) => this.entities.has(link.entityId) && this.tasks.has(link.taskId));
    this.entitySettings.delete(userId);
    this.rejectedEntities.delete(userId);
  }

  // ---- friends -------------------------------------------------------------

  friendship(a: number, b: number): Friendship | undefined {
    return this.friendships.find((f) => (f.a === a && f.b === b) || (f.a === b && f.b === a));
  }

  friendIds(userId: number): number[] {
    return this.friendships.flatMap((f) => (f.a === userId ? [f.b] : f.b === userId ? [f.a] : []));
  }

  addFriendship(a: number, b: number, since?: string): void {
    if (a === b || this.friendship(a, b)) return;
    this.friendships.push({ a, b, since: since ?? this.now().toISOString() });
  }

  pendingRequest(from: number, to: number): FriendRequestRecord | undefined {
    for (const request of this.friendRequests.values()) {
      if (request.requesterId === from && request.addresseeId === to) return request;
    }
    return undefined;
  }

  // ---- focus ---------------------------------------------------------------

  focusRecord(userId: number): FocusRecord {
    let record = this.focus.get(userId);
    if (!record) {
      record = { days: {}, leaveDates: [], annualLeaveRemaining: DEFAULT_ANNUAL_LEAVE, byOccurrence: {} };
      this.focus.set(userId, record);
    }
    return record;
  }
}

/** The user as the service sends it (snake_case). */
export function wireUser(user: FakeUser): Record<string, unknown> {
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

export function displayName(user: FakeUser): string {
  return `${user.firstName} ${user.lastName}`.trim() || user.username || user.email;
}

// ---- calendar --------------------------------------------------------------

const ISO_DATE = /^\d{4}-\d{2}-\d{2}$/;

export function isIsoDate(value: unknown): value is string {
  if (typeof value !== "string" || !ISO_DATE.test(value)) return false;
  const t = new Date(`${value}T00:00:00Z`);
  return !Number.isNaN(t.getTime()) && t.toISOString().slice(0, 10) === value;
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

export function addDays(date: string, n: number): string {
  const [y, m, d] = date.split("-").map(Number);
  return new Date(Date.UTC(y, m - 1, d + n)).toISOString().slice(0, 10);
}

/** 1 = Monday … 7 = Sunday. */
export function isoWeekday(date: string): number {
  const day = new Date(`${date}T00:00:00Z`).getUTCDay();
  return day === 0 ? 7 : day;
}

export function daysInMonth(date: string): number {
  const [y, m] = date.split("-").map(Number);
  return new Date(Date.UTC(y, m, 0)).getUTCDate();
}
