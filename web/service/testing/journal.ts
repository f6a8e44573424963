// Seeding journal entries, and the control call that links one more entity.
import { HttpError, bodyObject } from "../http";
import { mapInOrder } from "../data/database";
import { isIsoDate, type ServiceDb, type UserRecord } from "../state";
import { entityById, entityByName } from "../data/entities";
import { journalEntry, linkEntity, putJournalEntry } from "../data/journal";

const MOOD = "mood must be a whole number from 1 to 5, or null.";

function readMood(value: unknown): number | null {
  if (value === undefined || value === null) return null;
  if (typeof value !== "number" || !Number.isInteger(value) || value < 1 || value > 5) throw new HttpError(400, MOOD);
  return value;
}


/** Links an entity of the entry's owner to the entry (seeding and the control call). */
async function linkJournalEntity(db: ServiceDb, user: UserRecord, date: string, entityRef: unknown): Promise<void> {
  if (!await journalEntry(db, user.id, date)) throw new HttpError(400, `No journal entry of user ${user.id} on ${date}.`);
  const entity =
    typeof entityRef === "number"
      ? await entityById(db, entityRef)
      : typeof entityRef === "string"
        ? await entityByName(db, user.id, entityRef)
        : undefined;
  if (!entity || entity.userId !== user.id) throw new HttpError(400, `Unknown entity ${JSON.stringify(entityRef)}.`);
  await linkEntity(db, user.id, date, entity.id, false);
}

/** Seeds entries: `[{ user, date, body?, mood?, createdAt?, updatedAt?, entities?: [id | name] }]`. */
export async function seedJournal(db: ServiceDb, list: unknown): Promise<string[]> {
  if (list === undefined) return [];
  if (!Array.isArray(list)) throw new HttpError(400, "journal must be a list.");
  return await mapInOrder(list, async (item) => {
    const j = bodyObject(item);
    const user = await db.userRef(j.user);
    if (!isIsoDate(j.date)) throw new HttpError(400, "Each seeded journal entry needs an ISO date.");
    const instant = (value: unknown, name: string): string | undefined => {
      if (value === undefined) return undefined;
      if (typeof value !== "string" || Number.isNaN(Date.parse(value))) throw new HttpError(400, `${name} must be an ISO 8601 instant.`);
      return new Date(value).toISOString();
    };
    await putJournalEntry(db, user, j.date, {
      body: typeof j.body === "string" ? j.body : "",
      mood: readMood(j.mood),
      createdAt: instant(j.createdAt, "createdAt"),
      updatedAt: instant(j.updatedAt, "updatedAt"),
      entityIds: [],
    });
    for (const ref of Array.isArray(j.entities) ? j.entities : []) await linkJournalEntity(db, user, j.date, ref);
    return j.date;
  });
}

/** The control call `journal-link`: `{ user, date, entity }` links one more entity to an existing entry. */
export async function controlJournalLink(db: ServiceDb, raw: unknown): Promise<{ linked: true }> {
  const b = bodyObject(raw);
  const user = await db.userRef(b.user);
  if (!isIsoDate(b.date)) throw new HttpError(400, "date must be an ISO date.");
  await linkJournalEntity(db, user, b.date, b.entity);
  return { linked: true };
}
