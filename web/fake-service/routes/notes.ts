// Brain Dump notes and the transcription upload.
//
// A note's body hash is a short SHA-256 of its body; its scanned hash is the
// body hash at its last scan (none until scanned). The derived title is the
// title, else the body's first non-blank line (cut at 80 characters), else
// "Untitled note"; the preview is the rest of the body with its white space
// folded (the whole body when the title is the note's own), cut at 140
// characters. The list is newest first (by update, then id), in pages of
// `notesPageSize` notes, with an opaque cursor for the next page.
import { createHash } from "node:crypto";
import { HttpError, bodyObject, numericParam, type Route, type RouteContext } from "../http";
import type { FakeDb, FakeUser, NoteRecord } from "../state";

const LONGEST_BODY = 50_000;
const LONGEST_TITLE = 200;

export function bodyHash(body: string): string {
  return createHash("sha256").update(body, "utf8").digest("hex").slice(0, 16);
}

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
  };
  if (withBody) wire.body = note.body;
  return wire;
}

function readNoteBody(raw: unknown): { title: string | null; body: string } {
  const b = bodyObject(raw);
  if (b.title !== undefined && b.title !== null && typeof b.title !== "string") throw new HttpError(400, "title must be text or null.");
  if (typeof b.body !== "string") throw new HttpError(400, "body must be text.");
  const title = typeof b.title === "string" && b.title.trim() !== "" ? b.title.trim() : null;
  if (title !== null && title.length > LONGEST_TITLE) throw new HttpError(400, `A title holds at most ${LONGEST_TITLE} characters.`);
  if (b.body.length > LONGEST_BODY) throw new HttpError(400, "A note holds at most 50,000 characters.");
  return { title, body: b.body };
}

/** Stores a new note (also used by seeding). */
export function createNote(
  db: FakeDb,
  owner: FakeUser,
  fields: { title: string | null; body: string; createdAt?: string; updatedAt?: string; taskCount?: number; scanned?: boolean },
): NoteRecord {
  const now = db.now().toISOString();
  const createdAt = fields.createdAt ?? fields.updatedAt ?? now;
  const note: NoteRecord = {
    id: db.id(),
    ownerId: owner.id,
    title: fields.title,
    body: fields.body,
    scannedHash: fields.scanned ? bodyHash(fields.body) : null,
    taskCount: fields.taskCount ?? 0,
    createdAt,
    updatedAt: fields.updatedAt ?? createdAt,
  };
  db.notes.set(note.id, note);
  return note;
}

function ownNote(ctx: RouteContext): NoteRecord {
  const note = ctx.db.notes.get(numericParam(ctx, "id"));
  if (!note || note.ownerId !== ctx.user.id) throw new HttpError(404, "Note not found.");
  return note;
}

function newestFirst(a: NoteRecord, b: NoteRecord): number {
  const at = Date.parse(a.updatedAt) || 0;
  const bt = Date.parse(b.updatedAt) || 0;
  return bt - at || b.id - a.id;
}

function listNotes(ctx: RouteContext) {
  const q = (ctx.query.get("q") ?? "").trim().toLowerCase();
  const cursor = ctx.query.get("cursor");
  let offset = 0;
  if (cursor !== null && cursor !== "") {
    const match = /^n(\d+)$/.exec(cursor);
    if (!match) throw new HttpError(400, "That cursor is not valid.");
    offset = Number(match[1]);
  }
  const mine = [...ctx.db.notes.values()]
    .filter((note) => note.ownerId === ctx.user.id)
    .filter((note) => q === "" || `${note.title ?? ""}\n${note.body}`.toLowerCase().includes(q))
    .sort(newestFirst);
  const size = ctx.db.notesPageSize;
  const page = mine.slice(offset, offset + size);
  const next = offset + size < mine.length ? `n${offset + size}` : null;
  return { notes: page.map((note) => wireNote(note, false)), next_cursor: next };
}

// ---- transcription ---------------------------------------------------------

const CONTEXTS = ["note", "journal"];

function transcribe(ctx: RouteContext) {
  const parts = ctx.form;
  if (!parts) throw new HttpError(400, "Send the recording as a multipart form.");
  const audio = parts.find((part) => part.name === "audio");
  if (!audio || audio.fileName === null) throw new HttpError(400, "The form needs an audio file.");
  if (audio.data.length === 0) throw new HttpError(400, "The recording is empty.");
  const context = parts.find((part) => part.name === "context")?.data.toString("utf8");
  if (context === undefined || !CONTEXTS.includes(context)) throw new HttpError(400, "context must be note or journal.");
  const language = parts.find((part) => part.name === "language")?.data.toString("utf8");
  if (language !== undefined && !/^[a-z]{2}$/.test(language)) throw new HttpError(400, "language must be a two-letter code.");
  return { text: ctx.db.transcriptText };
}

export const noteRoutes: Route[] = [
  { method: "GET", path: "/notes", handle: listNotes },
  {
    method: "GET",
    path: "/notes/:id",
    handle: (ctx) => ({ note: wireNote(ownNote(ctx)), suggestions: [], linked_tasks: [] }),
  },
  {
    method: "POST",
    path: "/notes",
    handle: (ctx) => wireNote(createNote(ctx.db, ctx.user, readNoteBody(ctx.body))),
  },
  {
    method: "PUT",
    path: "/notes/:id",
    handle: (ctx) => {
      const note = ownNote(ctx);
      const { title, body } = readNoteBody(ctx.body);
      note.title = title;
      note.body = body;
      note.updatedAt = ctx.db.now().toISOString();
      return wireNote(note);
    },
  },
  {
    method: "DELETE",
    path: "/notes/:id",
    handle: (ctx) => {
      ctx.db.notes.delete(ownNote(ctx).id);
      return null;
    },
  },
  { method: "POST", path: "/transcribe", rawBody: { maxBytes: 8 << 20 }, handle: transcribe },
];
