// Where the service's state lives between requests. The routes work on a
// FakeDb in memory; a store hands out that FakeDb at start and makes it
// durable before each reply.
//
// - memoryStore: nothing is kept (tests and journeys; a restart forgets).
// - sqliteStore (sqlite-store.ts): a SQLite file, one transaction per request.
import { FakeDb, LIGHT_PASSWORD_COST } from "./state";

export interface Store {
  /** The state as last committed; an empty one for a new store. */
  load(): FakeDb;
  /** An empty state of this store's kind (a reset). */
  empty(): FakeDb;
  /**
   * Makes `db` as it is now durable, in one transaction; throws when it could
   * not (then nothing of it was written).
   */
  commit(db: FakeDb): void;
  close(): void;
}

/** State that lives only as long as the process: tests and journeys. */
export function memoryStore(): Store {
  // Nothing is written anywhere, so passwords get scrypt's light cost to keep seeding quick.
  const empty = () => new FakeDb(LIGHT_PASSWORD_COST);
  return { load: empty, empty, commit: () => {}, close: () => {} };
}

// ---- what a durable store keeps, as records --------------------------------

/** A part of the state kept as records: (key, JSON value) pairs. */
export interface Collection {
  table: string;
  rows(db: FakeDb): [string, unknown][];
  /** Puts the rows back, in the order they were kept. */
  restore(db: FakeDb, rows: [string, unknown][]): void;
}

type MapField = { [K in keyof FakeDb]: FakeDb[K] extends Map<string | number, unknown> ? K : never }[keyof FakeDb];
type ListField = { [K in keyof FakeDb]: FakeDb[K] extends unknown[] ? K : never }[keyof FakeDb];

function mapOf(table: string, field: MapField, keys: "number" | "string", after?: (db: FakeDb) => void): Collection {
  return {
    table,
    rows: (db) => [...(db[field] as Map<string | number, unknown>)].map(([key, value]) => [String(key), value]),
    restore(db, rows) {
      const map = db[field] as Map<string | number, unknown>;
      for (const [key, value] of rows) map.set(keys === "number" ? Number(key) : key, value);
      after?.(db);
    },
  };
}

function listOf(table: string, field: ListField): Collection {
  return {
    table,
    rows: (db) => (db[field] as unknown[]).map((value, i) => [String(i), value]),
    restore(db, rows) {
      const list = db[field] as unknown[];
      for (const [, value] of [...rows].sort((a, b) => Number(a[0]) - Number(b[0]))) list.push(value);
    },
  };
}

/** Single values of the state (the id counter and the settings). */
const SETTINGS = ["nextId", "accessTtlSeconds", "fixedNow", "notesPageSize", "noteScanLimit", "transcriptText"] as const;

/**
 * Every part of FakeDb a durable store keeps. The indexes rebuilt from others
 * (refresh tokens from sessions, occurrence keys from occurrences) are not kept
 * twice. A new field on FakeDb that users can fill belongs here.
 */
export const COLLECTIONS: Collection[] = [
  {
    table: "settings",
    rows: (db) => SETTINGS.map((name) => [name, db[name]]),
    restore(db, rows) {
      const values = db as unknown as Record<string, unknown>;
      for (const [name, value] of rows) if ((SETTINGS as readonly string[]).includes(name)) values[name] = value;
    },
  },
  mapOf("users", "users", "number"),
  mapOf("sessions", "sessions", "string", (db) => {
    for (const session of db.sessions.values()) db.refreshTokens.set(session.refreshToken, session);
  }),
  mapOf("phone_tokens", "phoneTokens", "string"),
  mapOf("tasks", "tasks", "number"),
  mapOf("task_occurrences", "occurrences", "number", (db) => {
    for (const [id, { seriesId, date }] of db.occurrences) db.occurrenceIds.set(`${seriesId}@${date}`, id);
  }),
  mapOf("focus_active", "focusActive", "number"),
  mapOf("focus", "focus", "number"),
  listOf("friendships", "friendships"),
  mapOf("friend_requests", "friendRequests", "number"),
  mapOf("entities", "entities", "number"),
  listOf("entity_links", "entityLinks"),
  mapOf("entity_settings", "entitySettings", "number"),
  mapOf("rejected_entities", "rejectedEntities", "number"),
  mapOf("voice_usage", "voiceUsage", "number"),
  mapOf("notes", "notes", "number"),
  mapOf("note_suggestions", "noteSuggestions", "number"),
  mapOf("note_scans", "noteScans", "string"),
  mapOf("journal", "journal", "string"),
];
