// The service's tables, and how a data file of an older layout is brought
// forward. The schema's version is PRAGMA user_version; a file is migrated at
// start in one transaction, and a file from a newer version is refused.
import { createHash } from "node:crypto";
import Database from "better-sqlite3";
import { sharedLimitStatements } from "./migrations/0004-shared-limits";

/** How a token is kept: its SHA-256 in hex, never the token itself. */
export const tokenHash = (token: string) => createHash("sha256").update(token).digest("hex");

/** The tables of the first layout: one (key, JSON) row per record. */
const FIRST_LAYOUT = [
  "settings",
  "users",
  "sessions",
  "phone_tokens",
  "tasks",
  "task_occurrences",
  "focus_active",
  "focus",
  "friendships",
  "friend_requests",
  "entities",
  "entity_links",
  "entity_settings",
  "rejected_entities",
  "voice_usage",
  "notes",
  "note_suggestions",
  "note_scans",
  "journal",
] as const;

export const DEFAULT_TRANSCRIPT = "Remember to call the dentist tomorrow";

/** The tables and indexes of the current layout. */
const TABLES = `
CREATE TABLE service_settings (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  next_id INTEGER NOT NULL,
  access_ttl_seconds REAL NOT NULL,
  fixed_now INTEGER,
  notes_page_size INTEGER NOT NULL,
  note_scan_limit INTEGER,
  transcript_text TEXT NOT NULL
);

CREATE TABLE users (
  id INTEGER PRIMARY KEY,
  email TEXT NOT NULL,
  password_hash TEXT NOT NULL,
  first_name TEXT NOT NULL,
  last_name TEXT NOT NULL,
  username TEXT,
  timezone TEXT NOT NULL,
  phone_number TEXT,
  phone_verified INTEGER NOT NULL,
  persona_id INTEGER NOT NULL,
  active_subscription INTEGER NOT NULL,
  google TEXT,
  apple TEXT,
  created_at TEXT NOT NULL
);
CREATE INDEX users_email ON users (email);
CREATE INDEX users_username ON users (username COLLATE NOCASE);
CREATE INDEX users_google ON users (google) WHERE google IS NOT NULL;
CREATE INDEX users_apple ON users (apple) WHERE apple IS NOT NULL;

CREATE TABLE sessions (
  access_token TEXT PRIMARY KEY,
  refresh_token TEXT NOT NULL UNIQUE,
  user_id INTEGER NOT NULL,
  access_expires_at INTEGER NOT NULL
);
CREATE INDEX sessions_user ON sessions (user_id);

CREATE TABLE phone_tokens (
  token TEXT PRIMARY KEY,
  phone_number TEXT NOT NULL
);

CREATE TABLE tasks (
  id INTEGER PRIMARY KEY,
  owner_id INTEGER NOT NULL,
  title TEXT NOT NULL,
  description TEXT NOT NULL,
  notes TEXT NOT NULL,
  due_date TEXT,
  due_time TEXT,
  reminder_date TEXT,
  reminder_time TEXT,
  frequency TEXT NOT NULL,
  days_of_week TEXT NOT NULL,
  day_of_month INTEGER,
  status TEXT NOT NULL,
  tags TEXT NOT NULL,
  task_type_id INTEGER,
  created_at TEXT NOT NULL,
  until TEXT
);
CREATE INDEX tasks_owner_date ON tasks (owner_id, due_date);
CREATE INDEX tasks_owner_status ON tasks (owner_id, status);
CREATE INDEX tasks_owner_repeating ON tasks (owner_id) WHERE frequency <> '';

CREATE TABLE task_participants (
  task_id INTEGER NOT NULL,
  user_id INTEGER NOT NULL,
  position INTEGER NOT NULL,
  PRIMARY KEY (task_id, user_id)
) WITHOUT ROWID;
CREATE INDEX task_participants_user ON task_participants (user_id, task_id);

CREATE TABLE task_occurrences (
  id INTEGER PRIMARY KEY,
  task_id INTEGER NOT NULL,
  date TEXT NOT NULL,
  UNIQUE (task_id, date)
);

CREATE TABLE task_occurrence_status (
  task_id INTEGER NOT NULL,
  date TEXT NOT NULL,
  status TEXT NOT NULL,
  PRIMARY KEY (task_id, date)
) WITHOUT ROWID;

CREATE TABLE task_exceptions (
  task_id INTEGER NOT NULL,
  date TEXT NOT NULL,
  PRIMARY KEY (task_id, date)
) WITHOUT ROWID;

CREATE TABLE focus_flights (
  user_id INTEGER PRIMARY KEY,
  id INTEGER NOT NULL,
  task_id INTEGER,
  occurrence_id INTEGER,
  task_title TEXT NOT NULL,
  is_recurring INTEGER NOT NULL,
  status TEXT NOT NULL,
  start_time TEXT NOT NULL,
  elapsed_seconds REAL NOT NULL,
  planned_duration_seconds REAL NOT NULL,
  origin_code TEXT NOT NULL,
  origin_name TEXT NOT NULL,
  origin_lat REAL NOT NULL,
  origin_lng REAL NOT NULL,
  destination_code TEXT NOT NULL,
  destination_name TEXT NOT NULL,
  destination_lat REAL NOT NULL,
  destination_lng REAL NOT NULL,
  client_started_at TEXT
);

CREATE TABLE focus_users (
  user_id INTEGER PRIMARY KEY,
  annual_leave_remaining REAL NOT NULL
);

CREATE TABLE focus_days (
  user_id INTEGER NOT NULL,
  date TEXT NOT NULL,
  seconds REAL NOT NULL,
  PRIMARY KEY (user_id, date)
) WITHOUT ROWID;

CREATE TABLE focus_leave (
  user_id INTEGER NOT NULL,
  date TEXT NOT NULL,
  PRIMARY KEY (user_id, date)
) WITHOUT ROWID;

CREATE TABLE focus_task_seconds (
  user_id INTEGER NOT NULL,
  occurrence_id INTEGER NOT NULL,
  seconds REAL NOT NULL,
  PRIMARY KEY (user_id, occurrence_id)
) WITHOUT ROWID;

CREATE TABLE friendships (
  a INTEGER NOT NULL,
  b INTEGER NOT NULL,
  since TEXT NOT NULL,
  UNIQUE (a, b)
);
CREATE INDEX friendships_b ON friendships (b, a);

CREATE TABLE friend_requests (
  id INTEGER PRIMARY KEY,
  requester_id INTEGER NOT NULL,
  addressee_id INTEGER NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX friend_requests_requester ON friend_requests (requester_id, addressee_id);
CREATE INDEX friend_requests_addressee ON friend_requests (addressee_id, requester_id);

CREATE TABLE entities (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL,
  display_name TEXT NOT NULL,
  type_id INTEGER NOT NULL,
  description TEXT,
  aliases TEXT NOT NULL,
  created_by TEXT NOT NULL,
  summaries TEXT NOT NULL,
  mentions TEXT NOT NULL
);
CREATE INDEX entities_user ON entities (user_id);

CREATE TABLE entity_links (
  task_id INTEGER NOT NULL,
  entity_id INTEGER NOT NULL,
  source TEXT,
  UNIQUE (task_id, entity_id)
);
CREATE INDEX entity_links_entity ON entity_links (entity_id);

CREATE TABLE entity_settings (
  user_id INTEGER PRIMARY KEY,
  auto_create INTEGER NOT NULL,
  entity_limit REAL NOT NULL
);

CREATE TABLE rejected_entities (
  user_id INTEGER NOT NULL,
  name TEXT NOT NULL
);
CREATE INDEX rejected_entities_user ON rejected_entities (user_id);

CREATE TABLE voice_usage (
  user_id INTEGER PRIMARY KEY,
  used_seconds REAL NOT NULL,
  limit_seconds REAL NOT NULL
);

CREATE TABLE notes (
  id INTEGER PRIMARY KEY,
  owner_id INTEGER NOT NULL,
  title TEXT,
  body TEXT NOT NULL,
  scanned_hash TEXT,
  task_count INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX notes_owner_updated ON notes (owner_id, updated_at DESC, id DESC);

CREATE TABLE note_suggestions (
  id INTEGER PRIMARY KEY,
  note_id INTEGER NOT NULL,
  text TEXT NOT NULL,
  due_date TEXT,
  status TEXT NOT NULL,
  source TEXT NOT NULL,
  task_id INTEGER
);
CREATE INDEX note_suggestions_note ON note_suggestions (note_id);
CREATE INDEX note_suggestions_task ON note_suggestions (task_id) WHERE task_id IS NOT NULL;

CREATE TABLE note_scans (
  user_id INTEGER NOT NULL,
  day TEXT NOT NULL,
  count INTEGER NOT NULL,
  PRIMARY KEY (user_id, day)
) WITHOUT ROWID;

CREATE TABLE journal_entries (
  user_id INTEGER NOT NULL,
  date TEXT NOT NULL,
  body TEXT NOT NULL,
  mood INTEGER,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (user_id, date)
);

CREATE TABLE journal_entities (
  user_id INTEGER NOT NULL,
  date TEXT NOT NULL,
  entity_id INTEGER NOT NULL,
  UNIQUE (user_id, date, entity_id)
);
`;

/**
 * The third layout: sessions and phone tokens keep only their tokens' hashes,
 * and one-time codes (password reset, phone) have a table of their own.
 */
const THIRD_LAYOUT = `
ALTER TABLE sessions RENAME COLUMN access_token TO access_hash;
ALTER TABLE sessions RENAME COLUMN refresh_token TO refresh_hash;
ALTER TABLE phone_tokens RENAME COLUMN token TO token_hash;
UPDATE sessions SET access_hash = token_hash(access_hash), refresh_hash = token_hash(refresh_hash);
UPDATE phone_tokens SET token_hash = token_hash(token_hash);

CREATE TABLE verification_codes (
  kind TEXT NOT NULL,
  subject TEXT NOT NULL,
  code_hash BLOB NOT NULL,
  expires_at INTEGER NOT NULL,
  tries_left INTEGER NOT NULL,
  PRIMARY KEY (kind, subject)
) WITHOUT ROWID;
`;

function toThirdLayout(db: Database.Database): void {
  db.function("token_hash", { deterministic: true }, (token) => tokenHash(String(token)));
  db.exec(THIRD_LAYOUT);
}

/**
 * The fourth layout: what the service works out from the user's words. A
 * journal link says whether the entry's words made it, and the links the
 * user removed are kept so that the same words do not bring them back; a
 * suggestion keeps the words the scan found and the time it read; the
 * assistant keeps each user's conversation; the entities added on the user's
 * behalf are counted per day.
 */
const FOURTH_LAYOUT = `
ALTER TABLE journal_entities ADD COLUMN found INTEGER NOT NULL DEFAULT 0;
CREATE INDEX journal_entities_entity ON journal_entities (entity_id);

CREATE TABLE journal_unlinked (
  user_id INTEGER NOT NULL,
  date TEXT NOT NULL,
  entity_id INTEGER NOT NULL,
  PRIMARY KEY (user_id, date, entity_id)
) WITHOUT ROWID;

ALTER TABLE note_suggestions ADD COLUMN found_text TEXT;
ALTER TABLE note_suggestions ADD COLUMN due_time TEXT;

CREATE TABLE assistant_messages (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL,
  role TEXT NOT NULL,
  content TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX assistant_messages_user ON assistant_messages (user_id, id);

CREATE TABLE entity_additions (
  user_id INTEGER NOT NULL,
  day TEXT NOT NULL,
  count INTEGER NOT NULL,
  PRIMARY KEY (user_id, day)
) WITHOUT ROWID;
`;

/** The settings row a new database starts with (the transcript text is its one value). */
export const DEFAULT_SETTINGS = `INSERT INTO service_settings (id, next_id, access_ttl_seconds, fixed_now, notes_page_size, note_scan_limit, transcript_text)
     VALUES (1, 1, 3600, NULL, 20, 20, ?)`;

export function defaultSettings(db: Database.Database): void {
  db.prepare(DEFAULT_SETTINGS).run(DEFAULT_TRANSCRIPT);
}

/** The first layout's records, as its JSON held them, into the current tables. */
function fromFirstLayout(db: Database.Database): void {
  for (const table of FIRST_LAYOUT) db.exec(`ALTER TABLE ${table} RENAME TO v1_${table}`);
  db.exec(TABLES);
  const rows = (table: (typeof FIRST_LAYOUT)[number]) =>
    (db.prepare(`SELECT key, value FROM v1_${table} ORDER BY rowid`).all() as { key: string; value: string }[]).map(
      ({ key, value }) => [key, JSON.parse(value)] as [string, any],
    );
  const insert = (table: string, values: Record<string, unknown>) => {
    const names = Object.keys(values);
    db.prepare(`INSERT OR IGNORE INTO ${table} (${names.join(", ")}) VALUES (${names.map((n) => `@${n}`).join(", ")})`).run(
      Object.fromEntries(names.map((n) => [n, sqlValue(values[n])])),
    );
  };

  defaultSettings(db);
  const settingColumns: Record<string, string> = {
    nextId: "next_id",
    accessTtlSeconds: "access_ttl_seconds",
    fixedNow: "fixed_now",
    notesPageSize: "notes_page_size",
    noteScanLimit: "note_scan_limit",
    transcriptText: "transcript_text",
  };
  for (const [name, value] of rows("settings")) {
    const column = settingColumns[name];
    if (column) db.prepare(`UPDATE service_settings SET ${column} = ?`).run(sqlValue(value));
  }
  for (const [, u] of rows("users")) {
    insert("users", {
      id: u.id,
      email: u.email,
      password_hash: u.passwordHash,
      first_name: u.firstName,
      last_name: u.lastName,
      username: u.username,
      timezone: u.timezone,
      phone_number: u.phoneNumber,
      phone_verified: u.phoneVerified,
      persona_id: u.personaId,
      active_subscription: u.activeSubscription,
      google: u.google,
      apple: u.apple,
      created_at: u.createdAt,
    });
  }
  for (const [, s] of rows("sessions")) {
    insert("sessions", { access_token: s.accessToken, refresh_token: s.refreshToken, user_id: s.userId, access_expires_at: s.accessExpiresAt });
  }
  for (const [token, phone] of rows("phone_tokens")) insert("phone_tokens", { token, phone_number: phone });
  for (const [, t] of rows("tasks")) {
    insert("tasks", {
      id: t.id,
      owner_id: t.ownerId,
      title: t.title,
      description: t.description,
      notes: t.notes,
      due_date: t.dueDate,
      due_time: t.dueTime,
      reminder_date: t.reminderDate,
      reminder_time: t.reminderTime,
      frequency: t.frequency,
      days_of_week: t.daysOfWeek,
      day_of_month: t.dayOfMonth,
      status: t.status,
      tags: JSON.stringify(t.tags ?? []),
      task_type_id: t.taskTypeId,
      created_at: t.createdAt,
      until: t.until,
    });
    (t.participantIds as number[]).forEach((userId, position) => insert("task_participants", { task_id: t.id, user_id: userId, position }));
    for (const [date, status] of Object.entries(t.occurrenceStatus ?? {})) insert("task_occurrence_status", { task_id: t.id, date, status });
    for (const date of t.exceptions ?? []) insert("task_exceptions", { task_id: t.id, date });
  }
  for (const [id, o] of rows("task_occurrences")) insert("task_occurrences", { id: Number(id), task_id: o.seriesId, date: o.date });
  for (const [userId, f] of rows("focus_active")) {
    insert("focus_flights", {
      user_id: Number(userId),
      id: f.id,
      task_id: f.taskId,
      occurrence_id: f.occurrenceId,
      task_title: f.taskTitle,
      is_recurring: f.isRecurring,
      status: f.status,
      start_time: f.startTime,
      elapsed_seconds: f.elapsedSeconds,
      planned_duration_seconds: f.plannedDurationSeconds,
      origin_code: f.originCode,
      origin_name: f.originName,
      origin_lat: f.originLat,
      origin_lng: f.originLng,
      destination_code: f.destinationCode,
      destination_name: f.destinationName,
      destination_lat: f.destinationLat,
      destination_lng: f.destinationLng,
      client_started_at: f.clientStartedAt,
    });
  }
  for (const [userId, f] of rows("focus")) {
    const user_id = Number(userId);
    insert("focus_users", { user_id, annual_leave_remaining: f.annualLeaveRemaining });
    for (const [date, seconds] of Object.entries(f.days ?? {})) insert("focus_days", { user_id, date, seconds });
    for (const date of f.leaveDates ?? []) insert("focus_leave", { user_id, date });
    for (const [occurrence, seconds] of Object.entries(f.byOccurrence ?? {})) {
      insert("focus_task_seconds", { user_id, occurrence_id: Number(occurrence), seconds });
    }
  }
  for (const [, f] of rows("friendships")) insert("friendships", { a: f.a, b: f.b, since: f.since });
  for (const [, r] of rows("friend_requests")) {
    insert("friend_requests", { id: r.id, requester_id: r.requesterId, addressee_id: r.addresseeId, created_at: r.createdAt });
  }
  for (const [, e] of rows("entities")) {
    insert("entities", {
      id: e.id,
      user_id: e.userId,
      display_name: e.displayName,
      type_id: e.typeId,
      description: e.description,
      aliases: JSON.stringify(e.aliases ?? []),
      created_by: e.createdBy,
      summaries: JSON.stringify(e.summaries ?? []),
      mentions: JSON.stringify(e.mentions ?? []),
    });
  }
  for (const [, l] of rows("entity_links")) insert("entity_links", { task_id: l.taskId, entity_id: l.entityId, source: l.source });
  for (const [userId, s] of rows("entity_settings")) {
    insert("entity_settings", { user_id: Number(userId), auto_create: s.autoCreate, entity_limit: s.limit });
  }
  for (const [userId, names] of rows("rejected_entities")) {
    for (const name of names as string[]) insert("rejected_entities", { user_id: Number(userId), name });
  }
  for (const [userId, v] of rows("voice_usage")) {
    insert("voice_usage", { user_id: Number(userId), used_seconds: v.usedSeconds, limit_seconds: v.limitSeconds });
  }
  for (const [, n] of rows("notes")) {
    insert("notes", {
      id: n.id,
      owner_id: n.ownerId,
      title: n.title,
      body: n.body,
      scanned_hash: n.scannedHash,
      task_count: n.taskCount,
      created_at: n.createdAt,
      updated_at: n.updatedAt,
    });
  }
  for (const [, s] of rows("note_suggestions")) {
    insert("note_suggestions", { id: s.id, note_id: s.noteId, text: s.text, due_date: s.dueDate, status: s.status, source: s.source, task_id: s.taskId });
  }
  for (const [key, count] of rows("note_scans")) {
    const at = key.indexOf("@");
    insert("note_scans", { user_id: Number(key.slice(0, at)), day: key.slice(at + 1), count });
  }
  for (const [, j] of rows("journal")) {
    insert("journal_entries", { user_id: j.userId, date: j.date, body: j.body, mood: j.mood, created_at: j.createdAt, updated_at: j.updatedAt });
    for (const entityId of j.entityIds ?? []) insert("journal_entities", { user_id: j.userId, date: j.date, entity_id: entityId });
  }
  for (const table of FIRST_LAYOUT) db.exec(`DROP TABLE v1_${table}`);
}

/** A JSON value as SQLite keeps it (booleans as 0 and 1). */
function sqlValue(value: unknown): unknown {
  if (value === undefined) return null;
  if (typeof value === "boolean") return value ? 1 : 0;
  return value;
}

/**
 * The fifth layout: a link the entry's words made keeps the words around the
 * mention, so that an entity's mentions are read without reading the
 * entries again. Links made before it have none until their entry is saved
 * or the entity renamed, and are read from the entry meanwhile.
 */
const FIFTH_LAYOUT = `
ALTER TABLE journal_entities ADD COLUMN excerpt TEXT;
`;

/**
 * The seventh layout: a note and a journal entry count the saves of their
 * words, so that a save written over an older revision than the one kept is
 * refused instead of replacing words its device never saw.
 */
const SEVENTH_LAYOUT = `
ALTER TABLE notes ADD COLUMN revision INTEGER NOT NULL DEFAULT 1;
ALTER TABLE journal_entries ADD COLUMN revision INTEGER NOT NULL DEFAULT 1;
`;

/**
 * Layout changes, in order: migration i takes a file from version i to i + 1
 * (PRAGMA user_version).
 */
export const MIGRATIONS: ((db: Database.Database) => void)[] = [
  (db) => {
    for (const table of FIRST_LAYOUT) db.exec(`CREATE TABLE ${table} (key TEXT PRIMARY KEY, value TEXT NOT NULL)`);
  },
  fromFirstLayout,
  toThirdLayout,
  (db) => db.exec(FOURTH_LAYOUT),
  (db) => db.exec(FIFTH_LAYOUT),
  // The sixth: sign-in failures, known clients and quota uses, kept where every process sees them.
  (db) => {
    for (const statement of sharedLimitStatements("sqlite")) db.exec(statement);
  },
  // The seventh: each note's and journal day's revision.
  (db) => db.exec(SEVENTH_LAYOUT),
];

export const SCHEMA_VERSION = MIGRATIONS.length;

/** Why the file could not be used, in words for the person running the service. */
export class DataFileError extends Error {}

/** Brings the database to the current layout in one transaction; refuses a newer one. */
export function migrate(db: Database.Database): void {
  db.transaction(() => {
    const version = db.pragma("user_version", { simple: true }) as number;
    if (version > SCHEMA_VERSION) {
      throw new DataFileError(`${db.name} was written by a newer Tolvar (data version ${version}, this one knows ${SCHEMA_VERSION}).`);
    }
    for (let v = version; v < SCHEMA_VERSION; v++) MIGRATIONS[v](db);
    // Written even when unchanged: the first write takes the file's lock for good.
    db.pragma(`user_version = ${SCHEMA_VERSION}`);
  }).immediate();
}
