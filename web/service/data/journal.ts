// The journal as the service keeps it: at most one entry per user and date,
// the entities linked to each entry (and whether the entry's words made the
// link), and the links the user took off an entry.
import type { JournalRecord, ServiceDb } from "../state";

type Row = Record<string, any>;

function entryFrom(row: Row): JournalRecord {
  return { userId: row.user_id, date: row.date, body: row.body, mood: row.mood, createdAt: row.created_at, updatedAt: row.updated_at };
}

/** The user's entry on a date, if any. */
export function journalEntry(db: ServiceDb, userId: number, date: string): JournalRecord | undefined {
  const row = db.q("SELECT * FROM journal_entries WHERE user_id = ? AND date = ?").get(userId, date) as Row | undefined;
  return row && entryFrom(row);
}

/** The user's entries from `from` to `to` (both included), newest first. */
export function entriesBetween(db: ServiceDb, userId: number, from: string, to: string): JournalRecord[] {
  return (db.q("SELECT * FROM journal_entries WHERE user_id = ? AND date >= ? AND date <= ? ORDER BY date DESC").all(userId, from, to) as Row[]).map(
    entryFrom,
  );
}

/** Stores an entry, new or replacing the one on its date. */
export function putEntry(db: ServiceDb, record: JournalRecord): void {
  db.q(
    `INSERT INTO journal_entries (user_id, date, body, mood, created_at, updated_at)
     VALUES (@userId, @date, @body, @mood, @createdAt, @updatedAt)
     ON CONFLICT (user_id, date) DO UPDATE SET body = excluded.body, mood = excluded.mood, created_at = excluded.created_at,
       updated_at = excluded.updated_at`,
  ).run(record);
}

/** Removes an entry with its links and what the user took off it. */
export function deleteEntry(db: ServiceDb, userId: number, date: string): void {
  db.q("DELETE FROM journal_entries WHERE user_id = ? AND date = ?").run(userId, date);
  db.q("DELETE FROM journal_entities WHERE user_id = ? AND date = ?").run(userId, date);
  forgetUnlinked(db, userId, date);
}

/** The latest mood the user recorded, and its date. */
export function latestMood(db: ServiceDb, userId: number): { date: string; mood: number } | undefined {
  return db.q("SELECT date, mood FROM journal_entries WHERE user_id = ? AND mood IS NOT NULL ORDER BY date DESC LIMIT 1").get(userId) as
    | { date: string; mood: number }
    | undefined;
}

/** Stores or replaces an entry with its times (the seeded ones, else now); `entityIds` replaces its links. */
export function putJournalEntry(
  db: ServiceDb,
  user: { id: number },
  date: string,
  fields: { body: string; mood: number | null; createdAt?: string; updatedAt?: string; entityIds?: number[] },
): JournalRecord {
  const now = db.now().toISOString();
  const old = journalEntry(db, user.id, date);
  const record: JournalRecord = {
    userId: user.id,
    date,
    body: fields.body,
    mood: fields.mood,
    createdAt: fields.createdAt ?? old?.createdAt ?? now,
    updatedAt: fields.updatedAt ?? now,
  };
  putEntry(db, record);
  if (fields.entityIds !== undefined) {
    unlinkAll(db, user.id, date);
    for (const id of fields.entityIds) linkEntity(db, user.id, date, id, false);
  }
  return record;
}

// ---- links -------------------------------------------------------------------

/** The entities linked to an entry, in the order they were linked. */
export function linkedEntityIds(db: ServiceDb, userId: number, date: string): number[] {
  return (db.q("SELECT entity_id FROM journal_entities WHERE user_id = ? AND date = ? ORDER BY rowid").all(userId, date) as Row[]).map((r) => r.entity_id);
}

/** The entities the entry's words linked. */
export function foundEntityIds(db: ServiceDb, userId: number, date: string): number[] {
  return (db.q("SELECT entity_id FROM journal_entities WHERE user_id = ? AND date = ? AND found = 1").all(userId, date) as Row[]).map((r) => r.entity_id);
}

/**
 * Links an entity to an entry (once); `found` when the entry's words made the
 * link, with the words around the mention (kept up to date on a link the
 * words made; a link made otherwise stays as it is).
 */
export function linkEntity(db: ServiceDb, userId: number, date: string, entityId: number, found: boolean, excerpt: string | null = null): void {
  db.q(
    `INSERT INTO journal_entities (user_id, date, entity_id, found, excerpt) VALUES (?, ?, ?, ?, ?)
     ON CONFLICT (user_id, date, entity_id) DO UPDATE SET excerpt = excluded.excerpt WHERE journal_entities.found = 1 AND excluded.found = 1`,
  ).run(userId, date, entityId, found ? 1 : 0, found ? excerpt : null);
}

export function unlinkEntity(db: ServiceDb, userId: number, date: string, entityId: number): void {
  db.q("DELETE FROM journal_entities WHERE user_id = ? AND date = ? AND entity_id = ?").run(userId, date, entityId);
}

/** Takes every link off an entry. */
export function unlinkAll(db: ServiceDb, userId: number, date: string): void {
  db.q("DELETE FROM journal_entities WHERE user_id = ? AND date = ?").run(userId, date);
}

/** The entities the user took off an entry. */
export function unlinkedEntityIds(db: ServiceDb, userId: number, date: string): number[] {
  return (db.q("SELECT entity_id FROM journal_unlinked WHERE user_id = ? AND date = ?").all(userId, date) as Row[]).map((r) => r.entity_id);
}

/** Remembers that the user took an entity off an entry. */
export function rememberUnlinked(db: ServiceDb, userId: number, date: string, entityId: number): void {
  db.q("INSERT OR IGNORE INTO journal_unlinked (user_id, date, entity_id) VALUES (?, ?, ?)").run(userId, date, entityId);
}

/** Forgets what the user took off an entry that is gone. */
export function forgetUnlinked(db: ServiceDb, userId: number, date: string): void {
  db.q("DELETE FROM journal_unlinked WHERE user_id = ? AND date = ?").run(userId, date);
}

/** Each of the user's entries' date and words, one at a time (finish reading before writing). */
export function* eachEntryText(db: ServiceDb, userId: number): Generator<{ date: string; body: string }> {
  yield* db.q("SELECT date, body FROM journal_entries WHERE user_id = ?").iterate(userId) as Iterable<{ date: string; body: string }>;
}

/** The dates of the user's entries whose words linked an entity. */
export function datesFoundFor(db: ServiceDb, userId: number, entityId: number): string[] {
  return (db.q("SELECT date FROM journal_entities WHERE entity_id = ? AND user_id = ? AND found = 1").all(entityId, userId) as Row[]).map((r) => r.date);
}

/** The dates of the user's entries the user took an entity off. */
export function datesUnlinkedFor(db: ServiceDb, userId: number, entityId: number): string[] {
  return (db.q("SELECT date FROM journal_unlinked WHERE user_id = ? AND entity_id = ?").all(userId, entityId) as Row[]).map((r) => r.date);
}

/**
 * The entries whose words linked an entity, newest first: each one's date,
 * mood and the words kept around the mention. Only a link kept before the
 * words were (an older data file) brings its entry's body.
 */
export function entriesFoundFor(db: ServiceDb, entityId: number): { date: string; mood: number | null; excerpt: string | null; body: string | null }[] {
  return db
    .q(
      `SELECT journal_entities.date, journal_entries.mood, journal_entities.excerpt,
         CASE WHEN journal_entities.excerpt IS NULL THEN journal_entries.body END AS body
       FROM journal_entities
       JOIN journal_entries ON journal_entries.user_id = journal_entities.user_id AND journal_entries.date = journal_entities.date
       WHERE journal_entities.entity_id = ? AND journal_entities.found = 1 ORDER BY journal_entities.date DESC`,
    )
    .all(entityId) as { date: string; mood: number | null; excerpt: string | null; body: string | null }[];
}
