// Seeding journal entries, and the control call that links one more entity.
import { HttpError, bodyObject } from "../http";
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
function linkJournalEntity(db: ServiceDb, user: UserRecord, date: string, entityRef: unknown): void {
  if (!journalEntry(db, user.id, date)) throw new HttpError(400, `No journal entry of user ${user.id} on ${date}.`);
  const entity =
    typeof entityRef === "number"
      ? entityById(db, entityRef)
      : typeof entityRef === "string"
        ? entityByName(db, user.id, entityRef)
        : undefined;
  if (!entity || entity.userId !== user.id) throw new HttpError(400, `Unknown entity ${JSON.stringify(entityRef)}.`);
  linkEntity(db, user.id, date, entity.id, false);
}

/** Seeds entries: `[{ user, date, body?, mood?, createdAt?, updatedAt?, entities?: [id | name] }]`. */
export function seedJournal(db: ServiceDb, list: unknown): string[] {
  if (list === undefined) return [];
  if (!Array.isArray(list)) throw new HttpError(400, "journal must be a list.");
  return list.map((item) => {
    const j = bodyObject(item);
    const user = db.userRef(j.user);
    if (!isIsoDate(j.date)) throw new HttpError(400, "Each seeded journal entry needs an ISO date.");
    const instant = (value: unknown, name: string): string | undefined => {
      if (value === undefined) return undefined;
      if (typeof value !== "string" || Number.isNaN(Date.parse(value))) throw new HttpError(400, `${name} must be an ISO 8601 instant.`);
      return new Date(value).toISOString();
    };
    putJournalEntry(db, user, j.date, {
      body: typeof j.body === "string" ? j.body : "",
      mood: readMood(j.mood),
      createdAt: instant(j.createdAt, "createdAt"),
      updatedAt: instant(j.updatedAt, "updatedAt"),
      entityIds: [],
    });
    for (const ref of Array.isArray(j.entities) ? j.entities : []) linkJournalEntity(db, user, j.date, ref);
    return j.date;
  });
}

/** The control call `journal-link`: `{ user, date, entity }` links one more entity to an existing entry. */
export function controlJournalLink(db: ServiceDb, raw: unknown): { linked: true } {
  const b = bodyObject(raw);
  const user = db.userRef(b.user);
  if (!isIsoDate(b.date)) throw new HttpError(400, "date must be an ISO date.");
  linkJournalEntity(db, user, b.date, b.entity);
  return { linked: true };
}
