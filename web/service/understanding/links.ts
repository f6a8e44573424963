// The user's entities in their journal: an entry is linked, when it is saved,
// to every entity whose name or alias it mentions (./mentions.ts), and an
// entity's journal mentions carry the date, mood and the words around the
// mention of each entry linked so.
import type { EntityRecord, ServiceDb, UserRecord } from "../state";
import { entityById, userEntities } from "../data/entities";
import {
  datesFoundFor,
  datesUnlinkedFor,
  eachEntryText,
  entriesFoundFor,
  foundEntityIds,
  linkEntity,
  unlinkEntity,
  unlinkedEntityIds,
} from "../data/journal";
import { NameIndex, excerptAround, findAnyName, mentionsIn, textMatcher } from "./mentions";

/** An entity's names: its display name and aliases, each once. */
function namesOf(entity: EntityRecord): string[] {
  return [...new Set([entity.displayName, ...entity.aliases])];
}

/**
 * Links a saved entry to the entities its words mention, and unlinks those
 * its words no longer mention. Links made otherwise (seeded, or by the
 * control call) stay; an entity the user removed from this entry is not
 * linked again.
 */
export function relinkJournalEntry(db: ServiceDb, user: UserRecord, date: string, body: string): void {
  const find = textMatcher(body);
  const mentioned = new Set(userEntities(db, user).filter((entity) => find(namesOf(entity)) !== null).map((entity) => entity.id));
  const removed = new Set(unlinkedEntityIds(db, user.id, date));
  for (const id of foundEntityIds(db, user.id, date)) if (!mentioned.has(id)) unlinkEntity(db, user.id, date, id);
  for (const id of mentioned) if (!removed.has(id)) linkEntity(db, user.id, date, id, true);
}

/**
 * Links an entity, new or given other names, to the user's entries that
 * already name it, as saving each entry would: entries that no longer name
 * it lose the link their words made, and one the user took it off stays
 * without it. Links made otherwise stay.
 */
export function relinkEntityInJournal(db: ServiceDb, user: UserRecord, entity: EntityRecord): void {
  const index = new NameIndex([{ id: entity.id, names: namesOf(entity) }]);
  const named = new Set<string>();
  for (const entry of eachEntryText(db, user.id)) {
    if (mentionsIn(entry.body, index).has(entity.id)) named.add(entry.date);
  }
  const removed = new Set(datesUnlinkedFor(db, user.id, entity.id));
  for (const date of datesFoundFor(db, user.id, entity.id)) if (!named.has(date)) unlinkEntity(db, user.id, date, entity.id);
  for (const date of named) if (!removed.has(date)) linkEntity(db, user.id, date, entity.id, true);
}

/**
 * The entries whose words mention an entity, newest first, as the entity's
 * detail sends them (a link made otherwise has no words to show).
 */
export function journalMentionsOf(db: ServiceDb, entityId: number): { entry_date: string; mood: number | null; excerpt: string }[] {
  const entity = entityById(db, entityId);
  if (!entity) return [];
  const names = namesOf(entity);
  return entriesFoundFor(db, entityId).map((row) => ({ entry_date: row.date, mood: row.mood, excerpt: excerptAround(row.body, findAnyName(row.body, names)) }));
}
