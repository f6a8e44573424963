// Notes as the service keeps them: the notes, the suggestions their scans
// made, and the scans each user ran per day.
import { createHash } from "node:crypto";
import type { NoteRecord, NoteSuggestionRecord, ServiceDb, UserRecord } from "../state";

type Row = Record<string, any>;

export function noteFrom(row: Row): NoteRecord {
  return {
    id: row.id,
    ownerId: row.owner_id,
    title: row.title,
    body: row.body,
    scannedHash: row.scanned_hash,
    taskCount: row.task_count,
    createdAt: row.created_at,
    updatedAt: row.updated_at,
    revision: row.revision,
  };
}

/** Writes a new note. */
async function insertNote(db: ServiceDb, note: NoteRecord): Promise<void> {
  await db.q(
    `INSERT INTO notes (id, owner_id, title, body, scanned_hash, task_count, created_at, updated_at, revision)
     VALUES (@id, @ownerId, @title, @body, @scannedHash, @taskCount, @createdAt, @updatedAt, @revision)`,
  ).run(note);
}

/**
 * Writes a note's title and body as its next revision. With `over`, only
 * while the note is still at that revision: in the one statement, so that of
 * two saves over the same revision exactly one is kept, on either engine.
 * The note as stored, or none when it was at another revision (or is gone).
 */
export async function saveNoteWords(
  db: ServiceDb,
  id: number,
  words: { title: string | null; body: string; updatedAt: string },
  over: number | null,
): Promise<NoteRecord | undefined> {
  const set = "UPDATE notes SET title = @title, body = @body, updated_at = @updatedAt, revision = revision + 1";
  const row = (over === null
    ? await db.q(`${set} WHERE id = @id RETURNING *`).get({ id, ...words })
    : await db.q(`${set} WHERE id = @id AND revision = @over RETURNING *`).get({ id, over, ...words })) as Row | undefined;
  return row && noteFrom(row);
}

/** Records the body hash a scan read (the words stay as they are). */
export async function setScannedHash(db: ServiceDb, id: number, hash: string): Promise<void> {
  await db.q("UPDATE notes SET scanned_hash = ? WHERE id = ?").run(hash, id);
}

/** Records how many tasks made from the note remain (the words stay as they are). */
export async function setTaskCount(db: ServiceDb, id: number, count: number): Promise<void> {
  await db.q("UPDATE notes SET task_count = ? WHERE id = ?").run(count, id);
}

/** A suggestion with what the scan read: its words as found, and a time of day. */
export type Suggestion = NoteSuggestionRecord & { foundText: string | null; dueTime: string | null };

function suggestionFrom(row: Row): Suggestion {
  return {
    id: row.id,
    noteId: row.note_id,
    text: row.text,
    dueDate: row.due_date,
    status: row.status,
    source: row.source,
    taskId: row.task_id,
    foundText: row.found_text,
    dueTime: row.due_time,
  };
}

export async function putSuggestion(db: ServiceDb, s: NoteSuggestionRecord & Partial<Suggestion>): Promise<void> {
  await db.q(
    `INSERT INTO note_suggestions (id, note_id, text, due_date, status, source, task_id, found_text, due_time)
     VALUES (@id, @noteId, @text, @dueDate, @status, @source, @taskId, @foundText, @dueTime)
     ON CONFLICT (id) DO UPDATE SET text = excluded.text, due_date = excluded.due_date, status = excluded.status, task_id = excluded.task_id`,
  ).run({ foundText: null, dueTime: null, ...s });
}

export async function deleteSuggestion(db: ServiceDb, id: number): Promise<void> {
  await db.q("DELETE FROM note_suggestions WHERE id = ?").run(id);
}

export function bodyHash(body: string): string {
  return createHash("sha256").update(body, "utf8").digest("hex").slice(0, 16);
}

/** Stores a new note (also used by seeding). */
export async function createNote(
  db: ServiceDb,
  owner: UserRecord,
  fields: { title: string | null; body: string; createdAt?: string; updatedAt?: string; taskCount?: number; scanned?: boolean },
): Promise<NoteRecord> {
  const now = db.now().toISOString();
  const createdAt = fields.createdAt ?? fields.updatedAt ?? now;
  const note: NoteRecord = {
    id: await db.id(),
    ownerId: owner.id,
    title: fields.title,
    body: fields.body,
    scannedHash: fields.scanned ? bodyHash(fields.body) : null,
    taskCount: fields.taskCount ?? 0,
    createdAt,
    updatedAt: fields.updatedAt ?? createdAt,
    revision: 1,
  };
  await insertNote(db, note);
  return note;
}

export async function noteById(db: ServiceDb, id: number): Promise<NoteRecord | undefined> {
  const row = await db.q("SELECT * FROM notes WHERE id = ?").get(id) as Row | undefined;
  return row && noteFrom(row);
}

/**
 * A page of the user's notes, newest first (notes' instants are all kept as
 * ISO 8601 UTC text, so the text's order is time order), matching `q`
 * (lower case; empty for all) in the title or body without regard to case.
 */
export async function notesPage(db: ServiceDb, userId: number, q: string, limit: number, offset: number): Promise<NoteRecord[]> {
  const where = q === "" ? "owner_id = @user" : "owner_id = @user AND note_matches(title, body, @q) = 1";
  return (await db.q(`SELECT * FROM notes WHERE ${where} ORDER BY updated_at DESC, id DESC LIMIT @limit OFFSET @offset`).all({ user: userId, q, limit, offset }) as Row[]).map(
    noteFrom,
  );
}

/** Deletes a note with its suggestions; the tasks made from it stay. */
export async function deleteNote(db: ServiceDb, id: number): Promise<void> {
  await db.q("DELETE FROM notes WHERE id = ?").run(id);
  await db.q("DELETE FROM note_suggestions WHERE note_id = ?").run(id);
}

export async function suggestionsOf(db: ServiceDb, note: NoteRecord): Promise<Suggestion[]> {
  return (await db.q("SELECT * FROM note_suggestions WHERE note_id = ? ORDER BY id").all(note.id) as Row[]).map(suggestionFrom);
}

export async function suggestionById(db: ServiceDb, id: number): Promise<Suggestion | undefined> {
  const row = await db.q("SELECT * FROM note_suggestions WHERE id = ?").get(id) as Row | undefined;
  return row && suggestionFrom(row);
}

/** How many of the note's added suggestions still have their task. */
export async function addedTaskCount(db: ServiceDb, noteId: number): Promise<number> {
  return (
    (await db
      .q(
        `SELECT count(*) AS n FROM note_suggestions JOIN tasks ON tasks.id = note_suggestions.task_id
         WHERE note_suggestions.note_id = ? AND note_suggestions.status = 'added'`,
      )
      .get(noteId)) as Row
  ).n;
}

/** The scans the user ran on a day (in the user's zone). */
export async function scansOn(db: ServiceDb, userId: number, day: string): Promise<number> {
  return (await db.q("SELECT count FROM note_scans WHERE user_id = ? AND day = ?").get(userId, day) as Row | undefined)?.count ?? 0;
}

export async function setScansOn(db: ServiceDb, userId: number, day: string, count: number): Promise<void> {
  await db.q("INSERT INTO note_scans (user_id, day, count) VALUES (?, ?, ?) ON CONFLICT (user_id, day) DO UPDATE SET count = excluded.count").run(userId, day, count);
}
