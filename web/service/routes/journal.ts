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
import { HttpError, type Route, type RouteContext } from "../http";
import { addDays, dateInZone, isIsoDate, type ServiceDb, type UserRecord, type JournalRecord } from "../state";
import { LIMITS, isoDate, lines, readBody, readQuery, wholeNumber } from "../validation";
import { entityById, wireEntity } from "../data/entities";
import {
  deleteEntry,
  deleteEntryAt,
  entriesBetween,
  journalEntry,
  linkedEntityIds,
  putJournalEntry,
  rememberUnlinked,
  saveEntryOver,
  unlinkEntity,
} from "../data/journal";
import { relinkJournalEntry } from "../understanding/links";

const WINDOW_DAYS = 60;

const MOOD = "mood must be a whole number from 1 to 5, or null.";

/**
 * The revision a save was written over: the one the device last saw, 0 when
 * it saw no entry. A save over one the day no longer has is refused (409) with
 * the entry as it is now (or none).
 */
const REVISION = wholeNumber(0, 2_147_483_647, "revision must be a whole number from 0.");

/** PUT /journal/{date}. */
const entryBody = z.object({
  body: lines(LIMITS.journalBody, { type: "body must be text.", bounds: "An entry holds at most 50,000 characters." }),
  mood: wholeNumber(1, 5, MOOD).nullish(),
  /** The revision the device saw (0: no entry); none replaces what is there. */
  revision: REVISION.nullish(),
});

/** GET /journal: the window, either end optional. */
const windowQuery = z.object({
  from: isoDate("from must be an ISO date (YYYY-MM-DD).").optional(),
  to: isoDate("to must be an ISO date (YYYY-MM-DD).").optional(),
});

export function wordCount(body: string): number {
  const trimmed = body.trim();
  return trimmed === "" ? 0 : trimmed.split(/\s+/).length;
}

export function preview(body: string): string {
  const folded = body.replace(/\s+/g, " ").trim();
  return folded.length > 140 ? `${folded.slice(0, 140)}…` : folded;
}

async function todayOf(db: ServiceDb, user: UserRecord): Promise<string> {
  return dateInZone(db.now(), user.timezone);
}

async function wireLinks(db: ServiceDb, record: JournalRecord) {
  const links: Record<string, unknown>[] = [];
  for (const id of await linkedEntityIds(db, record.userId, record.date)) {
    const entity = await entityById(db, id);
    if (!entity || entity.userId !== record.userId) continue;
    const wire = wireEntity(entity);
    links.push({ entity_id: entity.id, display_name: wire.display_name, entity_type: wire.entity_type, entity_type_code: wire.entity_type_code });
  }
  return links;
}

export async function wireJournalEntry(db: ServiceDb, record: JournalRecord): Promise<Record<string, unknown>> {
  return {
    entry_date: record.date,
    body: record.body,
    mood: record.mood,
    word_count: wordCount(record.body),
    created_at: record.createdAt,
    updated_at: record.updatedAt,
    revision: record.revision,
    entities: await wireLinks(db, record),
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

async function ownEntry(ctx: RouteContext): Promise<JournalRecord> {
  const record = await journalEntry(ctx.db, ctx.user.id, dateParam(ctx));
  if (!record) throw new HttpError(404, "No journal entry on that date.");
  return record;
}

async function listJournal(ctx: RouteContext) {
  const today = await todayOf(ctx.db, ctx.user);
  const { from: rawFrom, to: rawTo } = readQuery(windowQuery, ctx.query);
  const to = rawTo ?? today;
  const from = rawFrom ?? addDays(to, -(WINDOW_DAYS - 1));
  if (from > to) throw new HttpError(400, "from must not be after to.");
  const entries = (await entriesBetween(ctx.db, ctx.user.id, from, to)).map(wireSummary);
  return { today, entries };
}

/** The day has moved on since the revision the save was written over: refused, with the entry as it is now. */
async function changedElsewhere(ctx: RouteContext, date: string): Promise<never> {
  const now = await journalEntry(ctx.db, ctx.user.id, date);
  throw new HttpError(409, "This journal entry was changed elsewhere in the meantime.", { entry: now ? await wireJournalEntry(ctx.db, now) : null });
}

async function saveEntry(ctx: RouteContext) {
  const date = dateParam(ctx);
  const b = readBody(entryBody, ctx.body);
  const mood = b.mood ?? null;
  const over = b.revision ?? null;
  const { db, user } = ctx;
  if (b.body.trim() === "" && mood === null) {
    if (over === null) await deleteEntry(db, user.id, date);
    else if (over === 0 ? (await journalEntry(db, user.id, date)) !== undefined : !(await deleteEntryAt(db, user.id, date, over))) {
      await changedElsewhere(ctx, date);
    }
    return { deleted: true, entry_date: date };
  }
  const record =
    over === null ? await putJournalEntry(db, user, date, { body: b.body, mood }) : await saveEntryOver(db, user, date, { body: b.body, mood }, over);
  if (!record) return await changedElsewhere(ctx, date);
  await relinkJournalEntry(db, user, date, record.body);
  return await wireJournalEntry(db, record);
}

export const journalRoutes: Route[] = [
  { method: "GET", path: "/journal", handle: listJournal },
  { method: "GET", path: "/journal/:date", handle: async (ctx) => await wireJournalEntry(ctx.db, await ownEntry(ctx)) },
  { method: "PUT", path: "/journal/:date", handle: saveEntry },
  {
    method: "DELETE",
    path: "/journal/:date",
    handle: async (ctx) => {
      const record = await ownEntry(ctx);
      await deleteEntry(ctx.db, record.userId, record.date);
      return { deleted: true };
    },
  },
  {
    method: "DELETE",
    path: "/journal/:date/entities/:entityId",
    handle: async (ctx) => {
      const record = await ownEntry(ctx);
      const id = Number(ctx.params.entityId);
      await unlinkEntity(ctx.db, record.userId, record.date, id);
      if (Number.isInteger(id)) await rememberUnlinked(ctx.db, record.userId, record.date, id);
      return { unlinked: true };
    },
  },
];
