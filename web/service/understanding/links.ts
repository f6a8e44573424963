// The user's entities in their journal: an entry is linked, when it is saved,
// to every entity whose name or alias it mentions (./mentions.ts), and an
// entity's journal mentions carry the date, mood and the words around the
// mention of each entry linked so.
import type { ServiceDb, UserRecord } from "../state";
import { excerptAround, findAnyName, textMatcher } from "./mentions";

type Row = Record<string, any>;

/** An entity's names: its display name and aliases, each once. */
function namesOf(row: Row): string[] {
  return [...new Set([row.display_name as string, ...(JSON.parse(row.aliases) as string[])])];
}

/**
 * Links a saved entry to the entities its words mention, and unlinks those
 * its words no longer mention. Links made otherwise (seeded, or by the
 * control call) stay; an entity the user removed from this entry is not
 * linked again.
 */
export function relinkJournalEntry(db: ServiceDb, user: UserRecord, date: string, body: string): void {
  const entities = db.q("SELECT id, display_name, aliases FROM entities WHERE user_id = ? ORDER BY id").all(user.id) as Row[];
  const find = textMatcher(body);
  const mentioned = new Set(entities.filter((row) => find(namesOf(row)) !== null).map((row) => row.id as number));
  const removed = new Set(
    (db.q("SELECT entity_id FROM journal_unlinked WHERE user_id = ? AND date = ?").all(user.id, date) as Row[]).map((r) => r.entity_id),
  );
  const found = db.q("SELECT entity_id FROM journal_entities WHERE user_id = ? AND date = ? AND found = 1").all(user.id, date) as Row[];
  for (const { entity_id: id } of found) {
    if (!mentioned.has(id)) db.q("DELETE FROM journal_entities WHERE user_id = ? AND date = ? AND entity_id = ?").run(user.id, date, id);
  }
  for (const id of mentioned) {
    if (removed.has(id)) continue;
    db.q("INSERT OR IGNORE INTO journal_entities (user_id, date, entity_id, found) VALUES (?, ?, ?, 1)").run(user.id, date, id);
  }
}

/** Remembers that the user took an entity off an entry. */
export function rememberUnlinked(db: ServiceDb, userId: number, date: string, entityId: number): void {
  db.q("INSERT OR IGNORE INTO journal_unlinked (user_id, date, entity_id) VALUES (?, ?, ?)").run(userId, date, entityId);
}

/** Forgets what the user took off an entry that is gone. */
export function forgetUnlinked(db: ServiceDb, userId: number, date: string): void {
  db.q("DELETE FROM journal_unlinked WHERE user_id = ? AND date = ?").run(userId, date);
}

/**
 * The entries whose words mention an entity, newest first, as the entity's
 * detail sends them (a link made otherwise has no words to show).
 */
export function journalMentionsOf(db: ServiceDb, entityId: number): { entry_date: string; mood: number | null; excerpt: string }[] {
  const entity = db.q("SELECT display_name, aliases FROM entities WHERE id = ?").get(entityId) as Row | undefined;
  if (!entity) return [];
  const names = namesOf(entity);
  const rows = db
    .q(
      `SELECT journal_entries.date, journal_entries.mood, journal_entries.body FROM journal_entities
       JOIN journal_entries ON journal_entries.user_id = journal_entities.user_id AND journal_entries.date = journal_entities.date
       WHERE journal_entities.entity_id = ? AND journal_entities.found = 1 ORDER BY journal_entries.date DESC`,
    )
    .all(entityId) as Row[];
  return rows.map((row) => ({ entry_date: row.date, mood: row.mood, excerpt: excerptAround(row.body, findAnyName(row.body, names)) }));
}
