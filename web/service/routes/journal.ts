// The journal: at most one entry per user and calendar date, with a mood and
// the entities linked to it.
//
// The user's today is the date in the user's time zone at the service's now
// (the control `now` when set). GET /journal without a window answers the 60
// days ending today; `from` and `to` (either may be left out) choose another
// window. Word counts split the trimmed body at runs of white space; previews
// fold white space and cut at 140 characters with "…". A PUT with a blank body
// and no mood removes the entry and answers `deleted: true`. Links are kept per
// entry: a save links the entities its words mention (../understanding/links.ts);
// seeding and the control call `journal-link` add others; a link to an entity
// that no longer exists is left out of replies.
import { z } from "zod";
import { HttpError, bodyObject, type Route, type RouteContext } from "../http";
import { addDays, dateInZone, isIsoDate, type ServiceDb, type UserRecord, type JournalRecord } from "../state";
import { LIMITS, isoDate, lines, readBody, readQuery, wholeNumber } from "../validation";
import { entityById, entityByName, wireEntity } from "./entities";
import { forgetUnlinked, rememberUnlinked, relinkJournalEntry } from "../understanding/links";

const WINDOW_DAYS = 60;

const MOOD = "mood must be a whole number from 1 to 5, or null.";

/** PUT /journal/{date}. */
const entryBody = z.object({
  body: lines(LIMITS.journalBody, { type: "body must be text.", bounds: "An entry holds at most 50,000 characters." }),
  mood: wholeNumber(1, 5, MOOD).nullish(),
});

/** GET /journal: the window, either end optional. */
const windowQuery = z.object({
  from: isoDate("from must be an ISO date (YYYY-MM-DD).").optional(),
  to: isoDate("to must be an ISO date (YYYY-MM-DD).").optional(),
});

type Row = Record<string, any>;

function entryFrom(row: Row): JournalRecord {
  return { userId: row.user_id, date: row.date, body: row.body, mood: row.mood, createdAt: row.created_at, updatedAt: row.updated_at };
}

/** The user's entry on a date, if any. */
export function journalEntry(db: ServiceDb, userId: number, date: string): JournalRecord | undefined {
  const row = db.q("SELECT * FROM journal_entries WHERE user_id = ? AND date = ?").get(userId, date) as Row | undefined;
  return row && entryFrom(row);
}

/** Removes an entry with its links. */
function deleteEntry(db: ServiceDb, userId: number, date: string): void {
  db.q("DELETE FROM journal_entries WHERE user_id = ? AND date = ?").run(userId, date);
  db.q("DELETE FROM journal_entities WHERE user_id = ? AND date = ?").run(userId, date);
  forgetUnlinked(db, userId, date);
}

export function wordCount(body: string): number {
  const trimmed = body.trim();
  return trimmed === "" ? 0 : trimmed.split(/\s+/).length;
}

export function preview(body: string): string {
  const folded = body.replace(/\s+/g, " ").trim();
  return folded.length > 140 ? `${folded.slice(0, 140)}…` : folded;
}

function todayOf(db: ServiceDb, user: UserRecord): string {
  return dateInZone(db.now(), user.timezone);
}

function wireLinks(db: ServiceDb, record: JournalRecord) {
  const ids = db.q("SELECT entity_id FROM journal_entities WHERE user_id = ? AND date = ? ORDER BY rowid").all(record.userId, record.date) as Row[];
  return ids.flatMap(({ entity_id: id }) => {
    const entity = entityById(db, id);
    if (!entity || entity.userId !== record.userId) return [];
    const wire = wireEntity(entity);
    return [{ entity_id: entity.id, display_name: wire.display_name, entity_type: wire.entity_type, entity_type_code: wire.entity_type_code }];
  });
}

export function wireJournalEntry(db: ServiceDb, record: JournalRecord): Record<string, unknown> {
  return {
    entry_date: record.date,
    body: record.body,
    mood: record.mood,
    word_count: wordCount(record.body),
    created_at: record.createdAt,
    updated_at: record.updatedAt,
    entities: wireLinks(db, record),
  };
}

function wireSummary(record: JournalRecord): Record<string, unknown> {
  return {
    entry_date: record.date,
    preview: preview(record.body),
    word_count: wordCount(record.body),
    mood: record.mood,
    updated_at: record.updatedAt,
  };
}

function dateParam(ctx: RouteContext): string {
  const date = ctx.params.date;
  if (!isIsoDate(date)) throw new HttpError(400, "date must be an ISO date (YYYY-MM-DD).");
  return date;
}

function ownEntry(ctx: RouteContext): JournalRecord {
  const record = journalEntry(ctx.db, ctx.user.id, dateParam(ctx));
  if (!record) throw new HttpError(404, "No journal entry on that date.");
  return record;
}

function readMood(value: unknown): number | null {
  if (value === undefined || value === null) return null;
  if (typeof value !== "number" || !Number.isInteger(value) || value < 1 || value > 5) throw new HttpError(400, MOOD);
  return value;
}

/** Stores or replaces an entry (also used by seeding). */
export function putJournalEntry(
  db: ServiceDb,
  user: UserRecord,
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
  db.q(
    `INSERT INTO journal_entries (user_id, date, body, mood, created_at, updated_at)
     VALUES (@userId, @date, @body, @mood, @createdAt, @updatedAt)
     ON CONFLICT (user_id, date) DO UPDATE SET body = excluded.body, mood = excluded.mood, created_at = excluded.created_at,
       updated_at = excluded.updated_at`,
  ).run(record);
  if (fields.entityIds !== undefined) {
    db.q("DELETE FROM journal_entities WHERE user_id = ? AND date = ?").run(user.id, date);
    for (const id of fields.entityIds) db.q("INSERT OR IGNORE INTO journal_entities (user_id, date, entity_id) VALUES (?, ?, ?)").run(user.id, date, id);
  }
  return record;
}

/** Links an entity of the entry's owner to the entry (seeding and the control call). */
export function linkJournalEntity(db: ServiceDb, user: UserRecord, date: string, entityRef: unknown): void {
  if (!journalEntry(db, user.id, date)) throw new HttpError(400, `No journal entry of user ${user.id} on ${date}.`);
  const entity =
    typeof entityRef === "number"
      ? entityById(db, entityRef)
      : typeof entityRef === "string"
        ? entityByName(db, user.id, entityRef)
        : undefined;
  if (!entity || entity.userId !== user.id) throw new HttpError(400, `Unknown entity ${JSON.stringify(entityRef)}.`);
  db.q("INSERT OR IGNORE INTO journal_entities (user_id, date, entity_id) VALUES (?, ?, ?)").run(user.id, date, entity.id);
}

function listJournal(ctx: RouteContext) {
  const today = todayOf(ctx.db, ctx.user);
  const { from: rawFrom, to: rawTo } = readQuery(windowQuery, ctx.query);
  const to = rawTo ?? today;
  const from = rawFrom ?? addDays(to, -(WINDOW_DAYS - 1));
  if (from > to) throw new HttpError(400, "from must not be after to.");
  const rows = ctx.db
    .q("SELECT * FROM journal_entries WHERE user_id = ? AND date >= ? AND date <= ? ORDER BY date DESC")
    .all(ctx.user.id, from, to) as Row[];
  const entries = rows.map(entryFrom).map(wireSummary);
  return { today, entries };
}

function saveEntry(ctx: RouteContext) {
  const date = dateParam(ctx);
  const b = readBody(entryBody, ctx.body);
  const mood = b.mood ?? null;
  if (b.body.trim() === "" && mood === null) {
    deleteEntry(ctx.db, ctx.user.id, date);
    return { deleted: true, entry_date: date };
  }
  const record = putJournalEntry(ctx.db, ctx.user, date, { body: b.body, mood });
  relinkJournalEntry(ctx.db, ctx.user, date, record.body);
  return wireJournalEntry(ctx.db, record);
}

export const journalRoutes: Route[] = [
  { method: "GET", path: "/journal", handle: listJournal },
  { method: "GET", path: "/journal/:date", handle: (ctx) => wireJournalEntry(ctx.db, ownEntry(ctx)) },
  { method: "PUT", path: "/journal/:date", handle: saveEntry },
  {
    method: "DELETE",
    path: "/journal/:date",
    handle: (ctx) => {
      const record = ownEntry(ctx);
      deleteEntry(ctx.db, record.userId, record.date);
      return { deleted: true };
    },
  },
  {
    method: "DELETE",
    path: "/journal/:date/entities/:entityId",
    handle: (ctx) => {
      const record = ownEntry(ctx);
      const id = Number(ctx.params.entityId);
      ctx.db.q("DELETE FROM journal_entities WHERE user_id = ? AND date = ? AND entity_id = ?").run(record.userId, record.date, id);
      if (Number.isInteger(id)) rememberUnlinked(ctx.db, record.userId, record.date, id);
      return { unlinked: true };
    },
  },
];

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
