// Brain Dump notes and the transcription upload.
//
// A note's body hash is a short SHA-256 of its body; its scanned hash is the
// body hash at its last scan (none until scanned). The derived title is the
// title, else the body's first non-blank line (cut at 80 characters), else
// "Untitled note"; the preview is the rest of the body with its white space
// folded (the whole body when the title is the note's own), cut at 140
// characters. The list is newest first (by update, then id), in pages of
// `notesPageSize` notes, with an opaque cursor for the next page.
//
// A scan reads the note for the tasks inside it (../understanding/scan.ts),
// with their days in the user's zone; a suggestion keeps the words the scan
// found, so that one added under other words or dismissed is not proposed
// again, and the time it read, which the task gets when it is added on the
// day the scan read. A scan of an unchanged body answers
// `unchanged`; each real scan counts towards the user's daily limit (in the
// user's zone), beyond which it answers 429. Adding a suggestion makes an
// ordinary task; the note's linked tasks are the tasks its suggestions made.
import { z } from "zod";
import { mapInOrder } from "../data/database";
import { HttpError, numericParam, type Route, type RouteContext } from "../http";
import { dateInZone, type ServiceDb, type NoteRecord, type NoteSuggestionRecord } from "../state";
import {
  addedTaskCount,
  bodyHash,
  createNote,
  deleteNote,
  deleteSuggestion,
  noteById,
  notesPage,
  putSuggestion,
  saveNoteWords,
  scansOn,
  setScannedHash,
  setScansOn,
  setTaskCount,
  suggestionById,
  suggestionsOf,
  type Suggestion,
} from "../data/notes";
import { LIMITS, isoDate, lines, readBody, readQuery, text, wholeNumber } from "../validation";
import { ENGLISH, ONLY_ENGLISH, TranscriptionFailed } from "../speech";
import { createTask, deleteTask, taskById, wireTask } from "../data/tasks";
import { readTaskBody } from "../task-input";
import { findTasks, type FoundTask } from "../understanding/scan";
import { runScan } from "../workers";
import { entitiesFromTask } from "../understanding/entities";

const LONGEST_TASK_TEXT = LIMITS.noteTaskText;

/**
 * The revision a save was written over: the one the device last saw. A save
 * over one the note no longer has is refused (409) with the note as it is
 * now; a save that names none replaces the words as they are.
 */
const REVISION = wholeNumber(0, 2_147_483_647, "revision must be a whole number from 0.");

/** POST /notes and PUT /notes/{id}. */
const noteBody = z.object({
  title: text(LIMITS.noteTitle, { type: "title must be text or null.", bounds: `A title holds at most ${LIMITS.noteTitle} characters.` }).nullish(),
  body: lines(LIMITS.noteBody, { type: "body must be text.", bounds: "A note holds at most 50,000 characters." }),
  revision: REVISION.nullish(),
});

/** What adds a task to a note: its text and due date. */
const noteTaskBody = z.object({
  text: text(LONGEST_TASK_TEXT, { type: "text is required.", bounds: `A task holds at most ${LONGEST_TASK_TEXT} characters.` }),
  due_date: isoDate("due_date must be a date (YYYY-MM-DD) or null.").nullish(),
});

/** GET /notes: the search text and the cursor of the page. */
const notesQuery = z.object({
  q: text(LIMITS.noteSearch).optional(),
  cursor: z.string().regex(/^(n\d{1,9})?$/, { error: "That cursor is not valid." }).optional(),
});

function fold(text: string): string {
  return text.replace(/\s+/g, " ").trim();
}

function cut(text: string, length: number): string {
  return text.length > length ? `${text.slice(0, length - 1).trimEnd()}…` : text;
}

function derived(note: NoteRecord): { title: string; preview: string } {
  const own = (note.title ?? "").trim();
  if (own !== "") return { title: own, preview: cut(fold(note.body), 140) };
  const lines = note.body.split(/\r?\n/);
  const first = lines.findIndex((line) => line.trim() !== "");
  if (first < 0) return { title: "Untitled note", preview: "" };
  return { title: cut(fold(lines[first]), 80), preview: cut(fold(lines.slice(first + 1).join("\n")), 140) };
}

export function wireNote(note: NoteRecord, withBody = true): Record<string, unknown> {
  const { title, preview } = derived(note);
  const wire: Record<string, unknown> = {
    id: note.id,
    title: note.title,
    derived_title: title,
    preview,
    body_hash: bodyHash(note.body),
    scanned_hash: note.scannedHash,
    task_count: note.taskCount,
    created_at: note.createdAt,
    updated_at: note.updatedAt,
    revision: note.revision,
  };
  if (withBody) wire.body = note.body;
  return wire;
}

function readNoteBody(raw: unknown): { title: string | null; body: string; revision: number | null } {
  const b = readBody(noteBody, raw);
  const title = typeof b.title === "string" && b.title.trim() !== "" ? b.title.trim() : null;
  return { title, body: b.body, revision: b.revision ?? null };
}

/** Saves the note's words over the revision the device saw; refuses (409) when the note has moved on since. */
async function saveNote(ctx: RouteContext) {
  const note = await ownNote(ctx);
  const { title, body, revision } = readNoteBody(ctx.body);
  const saved = await saveNoteWords(ctx.db, note.id, { title, body, updatedAt: ctx.db.now().toISOString() }, revision);
  if (saved) return wireNote(saved);
  const now = await noteById(ctx.db, note.id);
  throw new HttpError(409, "This note was changed elsewhere in the meantime.", { note: now ? wireNote(now) : null });
}

async function ownNote(ctx: RouteContext): Promise<NoteRecord> {
  const note = await noteById(ctx.db, numericParam(ctx, "id"));
  if (!note || note.ownerId !== ctx.user.id) throw new HttpError(404, "Note not found.");
  return note;
}

async function listNotes(ctx: RouteContext) {
  const query = readQuery(notesQuery, ctx.query);
  const q = (query.q ?? "").trim().toLowerCase();
  const offset = query.cursor ? Number(query.cursor.slice(1)) : 0;
  const { db } = ctx;
  const size = db.notesPageSize;
  // Newest first (notes' instants are all kept as ISO 8601 UTC text, so the
  // text's order is time order); one more than a page tells whether one follows.
  const rows = await notesPage(db, ctx.user.id, q, size + 1, offset);
  const page = rows.slice(0, size);
  const next = rows.length > size ? `n${offset + size}` : null;
  return { notes: page.map((note) => wireNote(note, false)), next_cursor: next };
}

// ---- transcription ---------------------------------------------------------

const CONTEXTS = ["note", "journal"];

/** Checks the upload, then has the recording heard (before the request's transaction: it takes a while). */
async function transcribe(ctx: RouteContext) {
  const parts = ctx.form;
  if (!parts) throw new HttpError(400, "Send the recording as a multipart form.");
  const audio = parts.find((part) => part.name === "audio");
  if (!audio || audio.fileName === null) throw new HttpError(400, "The form needs an audio file.");
  if (audio.data.length === 0) throw new HttpError(400, "The recording is empty.");
  const context = parts.find((part) => part.name === "context")?.data.toString("utf8");
  if (context === undefined || !CONTEXTS.includes(context)) throw new HttpError(400, "context must be note or journal.");
  const language = parts.find((part) => part.name === "language")?.data.toString("utf8");
  if (language !== undefined && !/^[a-z]{2}$/.test(language)) throw new HttpError(400, "language must be a two-letter code.");
  if (language !== undefined && language !== ENGLISH) throw new HttpError(422, ONLY_ENGLISH);
  try {
    return { text: await ctx.env.transcriber.transcribe(audio.data) };
  } catch (error) {
    if (error instanceof TranscriptionFailed) throw new HttpError(502, error.message);
    throw error;
  }
}

// ---- suggestions -----------------------------------------------------------

function wireSuggestion(s: NoteSuggestionRecord): Record<string, unknown> {
  return {
    id: s.id,
    note_id: s.noteId,
    text: s.text,
    due_date: s.dueDate,
    status: s.status,
    source: s.source,
    task_id: s.taskId,
  };
}

/** Keeps the note's task count in step with the tasks its suggestions made. */
async function recount(db: ServiceDb, note: NoteRecord): Promise<void> {
  note.taskCount = await addedTaskCount(db, note.id);
  await setTaskCount(db, note.id, note.taskCount);
}

async function noteDetail(ctx: RouteContext, note: NoteRecord) {
  const suggestions = await suggestionsOf(ctx.db, note);
  const linked: Record<string, unknown>[] = [];
  for (const s of suggestions) {
    const series = s.status === "added" && s.taskId !== null ? await taskById(ctx.db, s.taskId) : undefined;
    if (series) linked.push(await wireTask(ctx.db, series, series.dueDate, ctx.user));
  }
  return { note: wireNote(note), suggestions: suggestions.map(wireSuggestion), linked_tasks: linked };
}

async function ownSuggestion(ctx: RouteContext, note: NoteRecord): Promise<Suggestion> {
  const suggestion = await suggestionById(ctx.db, numericParam(ctx, "sid"));
  if (!suggestion || suggestion.noteId !== note.id) throw new HttpError(404, "Suggestion not found.");
  return suggestion;
}

/** The text and due date of a task made from a note. */
function readTaskText(raw: unknown): { text: string; dueDate: string | null } {
  const b = readBody(noteTaskBody, raw);
  const text = b.text.trim();
  if (text === "") throw new HttpError(400, "text is required.");
  return { text, dueDate: b.due_date ?? null };
}

async function makeTask(ctx: RouteContext, text: string, dueDate: string | null, dueTime: string | null = null): Promise<number> {
  const series = await createTask(ctx.db, ctx.user, await readTaskBody(ctx.db, ctx.user, { title: text, due_date: dueDate, due_time: dueTime }));
  await entitiesFromTask(ctx, series.id, series.title);
  return series.id;
}

interface ReadBody {
  hash: string;
  found: FoundTask[];
}

/** The body read for tasks in the worker pool, before the scan's transaction (nothing when there is nothing to scan). */
async function readForScan(ctx: RouteContext): Promise<ReadBody | null> {
  const note = await ownNote(ctx);
  const hash = bodyHash(note.body);
  if (note.scannedHash === hash) return null;
  return { hash, found: await runScan("findTasks", note.body, ctx.db.now(), ctx.user.timezone) };
}

async function scan(ctx: RouteContext) {
  const note = await ownNote(ctx);
  const { db } = ctx;
  const hash = bodyHash(note.body);
  const remaining = (used: number) => (db.noteScanLimit === null ? null : Math.max(0, db.noteScanLimit - used));
  const day = dateInZone(db.now(), ctx.user.timezone);
  const used = await scansOn(db, ctx.user.id, day);
  const limit = db.noteScanLimit;
  if (note.scannedHash === hash) return { unchanged: true, suggestions: [], scans_remaining: remaining(used) };
  if (limit !== null && used >= limit) {
    throw new HttpError(429, "You’ve reached today’s scan limit.");
  }
  await setScansOn(db, ctx.user.id, day, used + 1);
  const read = ctx.prepared as ReadBody | null | undefined;
  const found = read && read.hash === hash ? read.found : findTasks(note.body, db.now(), ctx.user.timezone);
  const foundKeys = new Set(found.map((task) => task.text.toLowerCase()));
  const existing = await suggestionsOf(db, note);
  const keyOf = (s: Suggestion) => (s.foundText ?? s.text).toLowerCase();
  // Open suggestions whose words have gone leave; words already suggested
  // (open, added under any text, or dismissed) are not suggested again.
  for (const s of existing) {
    if (s.status === "open" && s.source === "ai" && !foundKeys.has(keyOf(s))) await deleteSuggestion(db, s.id);
  }
  const known = new Set(existing.map(keyOf));
  const fresh = await mapInOrder(
    found.filter((task) => !known.has(task.text.toLowerCase())),
    async (task): Promise<Suggestion> => {
      const s: Suggestion = {
        id: await db.id(),
        noteId: note.id,
        text: task.text,
        dueDate: task.dueDate,
        status: "open",
        source: "ai",
        taskId: null,
        foundText: task.text,
        dueTime: task.dueTime,
      };
      await putSuggestion(db, s);
      return s;
    },
  );
  note.scannedHash = hash;
  await setScannedHash(db, note.id, hash);
  return { unchanged: false, suggestions: fresh.map(wireSuggestion), scans_remaining: remaining(used + 1) };
}

async function addSuggestion(ctx: RouteContext) {
  const note = await ownNote(ctx);
  const s = await ownSuggestion(ctx, note);
  const { text, dueDate } = readTaskText(ctx.body);
  if (s.status !== "open") throw new HttpError(409, "That suggestion was already handled.");
  // The time the scan read belongs to the day it read.
  s.taskId = await makeTask(ctx, text, dueDate, dueDate !== null && dueDate === s.dueDate ? s.dueTime : null);
  s.text = text;
  s.dueDate = dueDate;
  s.status = "added";
  await putSuggestion(ctx.db, s);
  await recount(ctx.db, note);
  return { suggestion: wireSuggestion(s) };
}

async function undoSuggestion(ctx: RouteContext) {
  const note = await ownNote(ctx);
  const s = await ownSuggestion(ctx, note);
  const series = s.taskId !== null ? await taskById(ctx.db, s.taskId) : undefined;
  if (s.status !== "added" || !series) throw new HttpError(409, "That task is no longer there to take back.");
  if (series.status.toLowerCase() === "completed") throw new HttpError(409, "That task is already done.");
  await deleteTask(ctx.db, series.id);
  let reply: Record<string, unknown> | null = null;
  if (s.source === "manual") await deleteSuggestion(ctx.db, s.id);
  else {
    s.status = "open";
    s.taskId = null;
    await putSuggestion(ctx.db, s);
    reply = wireSuggestion(s);
  }
  await recount(ctx.db, note);
  return { suggestion: reply };
}

async function dismissSuggestion(ctx: RouteContext) {
  const s = await ownSuggestion(ctx, await ownNote(ctx));
  if (s.status !== "open") throw new HttpError(409, "That suggestion was already handled.");
  s.status = "dismissed";
  await putSuggestion(ctx.db, s);
  return { suggestion: wireSuggestion(s) };
}

async function addNoteTask(ctx: RouteContext) {
  const note = await ownNote(ctx);
  const { text, dueDate } = readTaskText(ctx.body);
  const s: NoteSuggestionRecord = {
    id: await ctx.db.id(),
    noteId: note.id,
    text,
    dueDate,
    status: "added",
    source: "manual",
    taskId: await makeTask(ctx, text, dueDate),
  };
  await putSuggestion(ctx.db, s);
  await recount(ctx.db, note);
  return { suggestion: wireSuggestion(s) };
}

export const noteRoutes: Route[] = [
  { method: "GET", path: "/notes", handle: listNotes },
  { method: "GET", path: "/notes/:id", handle: async (ctx) => noteDetail(ctx, await ownNote(ctx)) },
  { method: "POST", path: "/notes/:id/scan", prepare: readForScan, handle: scan },
  { method: "POST", path: "/notes/:id/suggestions/:sid/add", handle: addSuggestion },
  { method: "POST", path: "/notes/:id/suggestions/:sid/undo", handle: undoSuggestion },
  { method: "POST", path: "/notes/:id/suggestions/:sid/dismiss", handle: dismissSuggestion },
  { method: "POST", path: "/notes/:id/tasks", handle: addNoteTask },
  {
    method: "POST",
    path: "/notes",
    handle: async (ctx) => wireNote(await createNote(ctx.db, ctx.user, readNoteBody(ctx.body))),
  },
  { method: "PUT", path: "/notes/:id", handle: saveNote },
  {
    method: "DELETE",
    path: "/notes/:id",
    handle: async (ctx) => {
      const note = await ownNote(ctx);
      await deleteNote(ctx.db, note.id);
      return null;
    },
  },
  { method: "POST", path: "/transcribe", rawBody: { maxBytes: 8 << 20 }, prepare: transcribe, handle: async (ctx) => ctx.prepared },
];
