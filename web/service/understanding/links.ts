// The user's entities in their journal: an entry is linked, when it is saved,
// to every entity whose name or alias it mentions (./mentions.ts), and an
// entity added or given other names is linked to the entries that already
// name it. Each such link keeps the words around the mention, and an
// entity's journal mentions are those links (date, mood, the kept words):
// reading them never goes through the entries' words again.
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
import { NameIndex, excerptAround, findAnyName, mentionsIn } from "./mentions";

/** An entity's names: its display name and aliases, each once. */
function namesOf(entity: EntityRecord): string[] {
  return [...new Set([entity.displayName, ...entity.aliases])];
}

/**
 * Links a saved entry to the entities its words mention, keeping the words
 * around each mention, and unlinks those its words no longer mention. Links
 * made otherwise (seeded, or by the control call) stay; an entity the user
 * removed from this entry is not linked again.
 */
export async function relinkJournalEntry(db: ServiceDb, user: UserRecord, date: string, body: string): Promise<void> {
  const entities = await userEntities(db, user);
  const found = mentionsIn(body, new NameIndex(entities.map((entity) => ({ id: entity.id, names: namesOf(entity) }))));
  const removed = new Set(await unlinkedEntityIds(db, user.id, date));
  for (const id of await foundEntityIds(db, user.id, date)) if (!found.has(id)) await unlinkEntity(db, user.id, date, id);
  // In the order the user added them, as the entry's links are shown.
  for (const entity of entities) {
    const mention = found.get(entity.id);
    if (mention && !removed.has(entity.id)) await linkEntity(db, user.id, date, entity.id, true, excerptAround(body, mention));
  }
}

/**
 * Links an entity, new or given other names, to the user's entries that
 * already name it, as saving each entry would: entries that no longer name
 * it lose the link their words made, and one the user took it off stays
 * without it. Links made otherwise stay.
 */
export async function relinkEntityInJournal(db: ServiceDb, user: UserRecord, entity: EntityRecord): Promise<void> {
  const index = new NameIndex([{ id: entity.id, names: namesOf(entity) }]);
  const named = new Map<string, string>();
  for await (const entry of eachEntryText(db, user.id)) {
    const mention = mentionsIn(entry.body, index).get(entity.id);
    if (mention) named.set(entry.date, excerptAround(entry.body, mention));
  }
  const removed = new Set(await datesUnlinkedFor(db, user.id, entity.id));
  for (const date of await datesFoundFor(db, user.id, entity.id)) if (!named.has(date)) await unlinkEntity(db, user.id, date, entity.id);
  for (const [date, excerpt] of named) if (!removed.has(date)) await linkEntity(db, user.id, date, entity.id, true, excerpt);
}

/**
 * The entries whose words mention an entity, newest first, as the entity's
 * detail sends them (a link made otherwise has no words to show): the words
 * kept when the link was made, so that a read does not go through the
 * entries again.
 */
export async function journalMentionsOf(db: ServiceDb, entityId: number): Promise<{ entry_date: string; mood: number | null; excerpt: string }[]> {
  const rows = await entriesFoundFor(db, entityId);
  let names: string[] | null = null;
  const mentions: { entry_date: string; mood: number | null; excerpt: string }[] = [];
  for (const row of rows) {
    if (row.excerpt !== null) {
      mentions.push({ entry_date: row.date, mood: row.mood, excerpt: row.excerpt });
      continue;
    }
    // A link kept before the words were: read from its entry, as it was.
    if (names === null) {
      const entity = await entityById(db, entityId);
      names = entity ? namesOf(entity) : [];
    }
    const body = row.body ?? "";
    mentions.push({ entry_date: row.date, mood: row.mood, excerpt: excerptAround(body, findAnyName(body, names)) });
  }
  return mentions;
}
