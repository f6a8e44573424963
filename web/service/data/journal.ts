// The journal as the service keeps it: at most one entry per user and date,
// the entities linked to each entry (and whether the entry's words made the
// link), and the links the user took off an entry.
import type { JournalRecord, ServiceDb } from "../state";

type Row = Record<string, any>;

function entryFrom(row: Row): JournalRecord {
  return {
    userId: row.user_id,
    date: row.date,
    body: row.body,
    mood: row.mood,
    createdAt: row.created_at,
    updatedAt: row.updated_at,
    revision: row.revision,
  };
}

/** The user's entry on a date, if any. */
export async function journalEntry(db: ServiceDb, userId: number, date: string): Promise<JournalRecord | undefined> {
  const row = await db.q("SELECT * FROM journal_entries WHERE user_id = ? AND date = ?").get(userId, date) as Row | undefined;
  return row && entryFrom(row);
}

/** The user's entries from `from` to `to` (both included), newest first. */
export async function entriesBetween(db: ServiceDb, userId: number, from: string, to: string): Promise<JournalRecord[]> {
  return (await db.q("SELECT * FROM journal_entries WHERE user_id = ? AND date >= ? AND date <= ? ORDER BY date DESC").all(userId, from, to) as Row[]).map(
    entryFrom,
  );
}

/** Stores an entry, new or replacing the one on its date as its next revision; gives the revision it became. */
async function putEntry(db: ServiceDb, record: Omit<JournalRecord, "revision">): Promise<number> {
  const row = (await db
    .q(
      `INSERT INTO journal_entries (user_id, date, body, mood, created_at, updated_at, revision)
       VALUES (@userId, @date, @body, @mood, @createdAt, @updatedAt, 1)
       ON CONFLICT (user_id, date) DO UPDATE SET body = excluded.body, mood = excluded.mood, created_at = excluded.created_at,
         updated_at = excluded.updated_at, revision = journal_entries.revision + 1
       RETURNING revision`,
    )
    .get(record)) as Row;
  return row.revision;
}

/**
 * Stores the day's words over the revision the device saw: 0 when it saw no
 * entry (the entry is made only while there is none), else only while the
 * entry is still at that revision. One statement each, so that of two saves
 * over the same revision exactly one is kept, on either engine. The entry as
 * stored, or none when the day had moved on.
 */
export async function saveEntryOver(
  db: ServiceDb,
  user: { id: number },
  date: string,
  fields: { body: string; mood: number | null },
  over: number,
): Promise<JournalRecord | undefined> {
  const now = db.now().toISOString();
  const values = { userId: user.id, date, body: fields.body, mood: fields.mood, now, over };
  const row = (over === 0
    ? await db
        .q(
          `INSERT INTO journal_entries (user_id, date, body, mood, created_at, updated_at, revision)
           VALUES (@userId, @date, @body, @mood, @now, @now, 1)
           ON CONFLICT (user_id, date) DO NOTHING RETURNING *`,
        )
        .get(values)
    : await db
        .q(
          `UPDATE journal_entries SET body = @body, mood = @mood, updated_at = @now, revision = revision + 1
           WHERE user_id = @userId AND date = @date AND revision = @over RETURNING *`,
        )
        .get(values)) as Row | undefined;
  return row && entryFrom(row);
}

/** Removes the entry only while it is at revision `over` (see `deleteEntry`); whether it did. */
export async function deleteEntryAt(db: ServiceDb, userId: number, date: string, over: number): Promise<boolean> {
  const { changes } = await db.q("DELETE FROM journal_entries WHERE user_id = ? AND date = ? AND revision = ?").run(userId, date, over);
  if (changes === 0) return false;
  await deleteEntry(db, userId, date);
  return true;
}

/** Removes an entry with its links and what the user took off it. */
export async function deleteEntry(db: ServiceDb, userId: number, date: string): Promise<void> {
  await db.q("DELETE FROM journal_entries WHERE user_id = ? AND date = ?").run(userId, date);
  await db.q("DELETE FROM journal_entities WHERE user_id = ? AND date = ?").run(userId, date);
  await forgetUnlinked(db, userId, date);
}

/** The latest mood the user recorded, and its date. */
export async function latestMood(db: ServiceDb, userId: number): Promise<{ date: string; mood: number } | undefined> {
  return (await db.q("SELECT date, mood FROM journal_entries WHERE user_id = ? AND mood IS NOT NULL ORDER BY date DESC LIMIT 1").get(userId)) as
    | { date: string; mood: number }
    | undefined;
}

/** Stores or replaces an entry with its times (the seeded ones, else now); `entityIds` replaces its links. */
export async function putJournalEntry(
  db: ServiceDb,
  user: { id: number },
  date: string,
  fields: { body: string; mood: number | null; createdAt?: string; updatedAt?: string; entityIds?: number[] },
): Promise<JournalRecord> {
  const now = db.now().toISOString();
  const old = await journalEntry(db, user.id, date);
  const written = {
    userId: user.id,
    date,
    body: fields.body,
    mood: fields.mood,
    createdAt: fields.createdAt ?? old?.createdAt ?? now,
    updatedAt: fields.updatedAt ?? now,
  };
  const record: JournalRecord = { ...written, revision: await putEntry(db, written) };
  if (fields.entityIds !== undefined) {
    await unlinkAll(db, user.id, date);
    for (const id of fields.entityIds) await linkEntity(db, user.id, date, id, false);
  }
  return record;
}

// ---- links -------------------------------------------------------------------

/** The entities linked to an entry, in the order they were linked. */
export async function linkedEntityIds(db: ServiceDb, userId: number, date: string): Promise<number[]> {
  return (await db.q(`SELECT entity_id FROM journal_entities WHERE user_id = ? AND date = ? ORDER BY ${db.insertionOrder}`).all(userId, date)).map((r) => r.entity_id);
}

/** The entities the entry's words linked. */
export async function foundEntityIds(db: ServiceDb, userId: number, date: string): Promise<number[]> {
  return (await db.q("SELECT entity_id FROM journal_entities WHERE user_id = ? AND date = ? AND found = 1").all(userId, date) as Row[]).map((r) => r.entity_id);
}

/**
 * Links an entity to an entry (once); `found` when the entry's words made the
 * link, with the words around the mention (kept up to date on a link the
 * words made; a link made otherwise stays as it is).
 */
export async function linkEntity(db: ServiceDb, userId: number, date: string, entityId: number, found: boolean, excerpt: string | null = null): Promise<void> {
  await db.q(
    `INSERT INTO journal_entities (user_id, date, entity_id, found, excerpt) VALUES (?, ?, ?, ?, ?)
     ON CONFLICT (user_id, date, entity_id) DO UPDATE SET excerpt = excluded.excerpt WHERE journal_entities.found = 1 AND excluded.found = 1`,
  ).run(userId, date, entityId, found ? 1 : 0, found ? excerpt : null);
}

export async function unlinkEntity(db: ServiceDb, userId: number, date: string, entityId: number): Promise<void> {
  await db.q("DELETE FROM journal_entities WHERE user_id = ? AND date = ? AND entity_id = ?").run(userId, date, entityId);
}

/** Takes every link off an entry. */
export async function unlinkAll(db: ServiceDb, userId: number, date: string): Promise<void> {
  await db.q("DELETE FROM journal_entities WHERE user_id = ? AND date = ?").run(userId, date);
}

/** The entities the user took off an entry. */
export async function unlinkedEntityIds(db: ServiceDb, userId: number, date: string): Promise<number[]> {
  return (await db.q("SELECT entity_id FROM journal_unlinked WHERE user_id = ? AND date = ?").all(userId, date) as Row[]).map((r) => r.entity_id);
}

/** Remembers that the user took an entity off an entry. */
export async function rememberUnlinked(db: ServiceDb, userId: number, date: string, entityId: number): Promise<void> {
  await db.q("INSERT INTO journal_unlinked (user_id, date, entity_id) VALUES (?, ?, ?) ON CONFLICT DO NOTHING").run(userId, date, entityId);
}

/** Forgets what the user took off an entry that is gone. */
export async function forgetUnlinked(db: ServiceDb, userId: number, date: string): Promise<void> {
  await db.q("DELETE FROM journal_unlinked WHERE user_id = ? AND date = ?").run(userId, date);
}

/** Each of the user's entries' date and words, in date order, read a page at a time. */
export async function* eachEntryText(db: ServiceDb, userId: number): AsyncGenerator<{ date: string; body: string }> {
  let after = "";
  for (;;) {
    const page = (await db.q("SELECT date, body FROM journal_entries WHERE user_id = ? AND date > ? ORDER BY date LIMIT 200").all(userId, after)) as {
      date: string;
      body: string;
    }[];
    yield* page;
    if (page.length < 200) return;
    after = page[page.length - 1].date;
  }
}

/** The dates of the user's entries whose words linked an entity. */
export async function datesFoundFor(db: ServiceDb, userId: number, entityId: number): Promise<string[]> {
  return (await db.q("SELECT date FROM journal_entities WHERE entity_id = ? AND user_id = ? AND found = 1").all(entityId, userId) as Row[]).map((r) => r.date);
}

/** The dates of the user's entries the user took an entity off. */
export async function datesUnlinkedFor(db: ServiceDb, userId: number, entityId: number): Promise<string[]> {
  return (await db.q("SELECT date FROM journal_unlinked WHERE user_id = ? AND entity_id = ?").all(userId, entityId) as Row[]).map((r) => r.date);
}

/**
 * The entries whose words linked an entity, newest first: each one's date,
 * mood and the words kept around the mention. Only a link kept before the
 * words were (an older data file) brings its entry's body.
 */
export async function entriesFoundFor(
  db: ServiceDb,
  entityId: number,
): Promise<{ date: string; mood: number | null; excerpt: string | null; body: string | null }[]> {
  return (await db
    .q(
      `SELECT journal_entities.date, journal_entries.mood, journal_entities.excerpt,
         CASE WHEN journal_entities.excerpt IS NULL THEN journal_entries.body END AS body
       FROM journal_entities
       JOIN journal_entries ON journal_entries.user_id = journal_entities.user_id AND journal_entries.date = journal_entities.date
       WHERE journal_entities.entity_id = ? AND journal_entities.found = 1 ORDER BY journal_entities.date DESC`,
    )
    .all(entityId)) as { date: string; mood: number | null; excerpt: string | null; body: string | null }[];
}

/** An entry's words as read at one moment, with what says whether it changed since. */
export interface EntryText {
  date: string;
  body: string;
  /** Changes with every save of the entry (its revision and times). */
  version: string;
}

const versionOf = (row: Row) => `${row.revision} ${row.created_at} ${row.updated_at}`;

/** A page of the user's entries after `after` (a date; "" for the first), in date order: date, words and version. */
export async function entryTextsAfter(db: ServiceDb, userId: number, after: string, limit: number): Promise<EntryText[]> {
  const rows = await db
    .q("SELECT date, body, revision, created_at, updated_at FROM journal_entries WHERE user_id = ? AND date > ? ORDER BY date LIMIT ?")
    .all(userId, after, limit);
  return rows.map((row) => ({ date: row.date, body: row.body, version: versionOf(row) }));
}

/** Each of the user's entries' version, by date, without their words. */
export async function entryVersions(db: ServiceDb, userId: number): Promise<Map<string, string>> {
  const rows = await db.q("SELECT date, revision, created_at, updated_at FROM journal_entries WHERE user_id = ?").all(userId);
  return new Map(rows.map((row) => [row.date as string, versionOf(row)]));
}
