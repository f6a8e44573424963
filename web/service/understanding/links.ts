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
  entryTextsAfter,
  entryVersions,
  journalEntry,
  foundEntityIds,
  linkEntity,
  unlinkEntity,
  unlinkedEntityIds,
} from "../data/journal";
import { NameIndex, excerptAround, findAnyName, mentionsIn } from "./mentions";
import { runScan, workersRunning } from "../workers";

/** An entity's names: its display name and aliases, each once. */
export function namesOf(entity: Pick<EntityRecord, "displayName" | "aliases">): string[] {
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
  await writeEntityLinks(db, user, entity, named);
}

/** Links the entity to the entries that name it (by date, with the words around the mention), as saving each would. */
async function writeEntityLinks(db: ServiceDb, user: UserRecord, entity: EntityRecord, named: Map<string, string>): Promise<void> {
  const removed = new Set(await datesUnlinkedFor(db, user.id, entity.id));
  for (const date of await datesFoundFor(db, user.id, entity.id)) if (!named.has(date)) await unlinkEntity(db, user.id, date, entity.id);
  for (const [date, excerpt] of named) if (!removed.has(date)) await linkEntity(db, user.id, date, entity.id, true, excerpt);
}

/**
 * What the user's journal says of some names, read before a request's
 * transaction: each entry's version as read, and the words around the names
 * in those that name them.
 */
export interface JournalScan {
  names: string[];
  versions: Map<string, string>;
  named: Map<string, string>;
}

/** Entries read and handed to the pool at a time: about a million characters of long ones. */
const SCAN_PAGE = 20;
/** Pieces in the pool at once: what is read waits little, and little is held in memory. */
const PIECES_AT_ONCE = 2;

/**
 * Reads the user's entries a page at a time and finds where they name
 * `names` off the event loop: in the worker pool, or on this thread with a
 * turn for other requests between the pages where there is no pool. Meant
 * for a route's `prepare`, before its transaction, so that a long journal
 * holds neither the loop nor the database; the transaction then writes the
 * links (`relinkEntityFromScan`), reading again any entry saved since its
 * page was read.
 */
export async function scanJournalFor(db: ServiceDb, userId: number, names: string[]): Promise<JournalScan> {
  const versions = new Map<string, string>();
  const named = new Map<string, string>();
  const pool = workersRunning();
  const pending: Promise<void>[] = [];
  let after = "";
  for (;;) {
    const page = await entryTextsAfter(db, userId, after, SCAN_PAGE);
    for (const entry of page) versions.set(entry.date, entry.version);
    if (page.length > 0) {
      const piece = page.map(({ date, body }) => ({ date, body }));
      pending.push(
        runScan("entriesNaming", piece, names).then((found) => {
          for (const { date, excerpt } of found) named.set(date, excerpt);
        }),
      );
      if (!pool) await new Promise((resolve) => setImmediate(resolve));
      if (pending.length >= PIECES_AT_ONCE) await pending.shift();
    }
    if (page.length < SCAN_PAGE) break;
    after = page[page.length - 1].date;
  }
  await Promise.all(pending);
  return { names, versions, named };
}

/**
 * `relinkEntityInJournal` from a scan made before the transaction: the
 * entries saved since it (or new) are read again here, so no entry keeps
 * links from words it no longer has. A scan of other names than the
 * entity's is not used: the journal is gone through here instead.
 */
export async function relinkEntityFromScan(db: ServiceDb, user: UserRecord, entity: EntityRecord, scan: JournalScan | null | undefined): Promise<void> {
  const names = namesOf(entity);
  if (!scan || scan.names.length !== names.length || scan.names.some((name, i) => name !== names[i])) {
    await relinkEntityInJournal(db, user, entity);
    return;
  }
  const named = new Map<string, string>();
  let index: NameIndex<number> | null = null;
  for (const [date, version] of await entryVersions(db, user.id)) {
    if (scan.versions.get(date) === version) {
      const excerpt = scan.named.get(date);
      if (excerpt !== undefined) named.set(date, excerpt);
      continue;
    }
    // Saved since the scan read it: read as it is now.
    const entry = await journalEntry(db, user.id, date);
    if (!entry) continue;
    index ??= new NameIndex([{ id: entity.id, names }]);
    const mention = mentionsIn(entry.body, index).get(entity.id);
    if (mention) named.set(date, excerptAround(entry.body, mention));
  }
  await writeEntityLinks(db, user, entity, named);
}

/**
 * Links the journal to an entity added by a change that has committed: the
 * journal is gone through as for an entity the user adds (`scanJournalFor`),
 * then the links are written in a short transaction of their own, reading
 * again any entry saved meanwhile. An entity deleted meanwhile is left alone.
 */
export async function relinkAddedEntity(db: ServiceDb, user: UserRecord, entityId: number): Promise<void> {
  const added = await entityById(db, entityId);
  if (!added || added.userId !== user.id) return;
  const scan = await scanJournalFor(db, user.id, namesOf(added));
  const done = await db.transaction(async () => {
    const entity = await entityById(db, entityId);
    if (entity && entity.userId === user.id) await relinkEntityFromScan(db, user, entity, scan);
  });
  if (!("value" in done)) throw new Error("the journal's links to an added entity could not be saved");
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
