// Brain Dump notes: the records read from the service's replies and the
// request functions of the notes list, the note editor and its suggestions.
import { overtakenBy, revisionOf } from "../../saving/saveMachine";
import { apiRequest, asObject, clip, count, isRecordId, mapTask, objectItems, parseIsoDate, present, recordOf, textOrEmpty, type Task } from "../../api";
import { TITLE_LIMIT } from "./noteEditorRules";

function idOf(value: unknown): number {
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
}

/** The text, or none when it is absent or empty. */
function textOrNone(value: unknown): string | null {
  if (!present(value)) return null;
  const text = String(value);
  return text === "" ? null : text;
}

// What a screen shows of one note text is capped at what the note editor's
// boxes take (a list preview at a few lines), so no reply can freeze it.
const PREVIEW_LIMIT = 500;

function clipOrNone(text: string | null, limit: number): string | null {
  return text === null ? null : clip(text, limit);
}

/** The list's records; items that are no objects are dropped. */
function listOf<T>(value: unknown, map: (item: unknown) => T): T[] {
  return objectItems(value).map(map);
}

// ---- records ---------------------------------------------------------------

/** One item of the notes list. */
export interface NoteSummary {
  id: number;
  title: string | null;
  derivedTitle: string;
  preview: string;
  taskCount: number;
  createdAt: string;
  updatedAt: string;
}

/** One note as the editor holds it. */
export interface Note {
  id: number;
  title: string | null;
  body: string;
  bodyHash: string;
  /** The body hash at the last scan; none for a note never scanned. */
  scannedHash: string | null;
  taskCount: number;
  createdAt: string;
  updatedAt: string;
  /** Which save of its words the service holds; none from a service that does not count them. */
  revision: number | null;
}

export type NoteSuggestionStatus = "open" | "added" | "dismissed";
export type NoteSuggestionSource = "ai" | "manual";

/** A task proposed from a note, with the editor's own fields beside the service's. */
export interface NoteSuggestion {
  id: number;
  noteId: number;
  text: string;
  dueDate: string | null;
  status: NoteSuggestionStatus;
  source: NoteSuggestionSource;
  taskId: number | null;
  /** The text as the user edits it (the editor's own; never sent as such). */
  draftText?: string;
  /** The due date the user chose, or none. */
  draftDate?: string | null;
  /** An add, undo or dismiss of this row is running. */
  busy?: boolean;
  /** When this editor added the row (milliseconds); drives Undo. */
  addedAt?: number;
}

export function mapNoteSummary(value: unknown): NoteSummary {
  const w = asObject(value);
  const derived = present(w.derived_title) ? w.derived_title : w.title;
  const createdAt = textOrEmpty(w.created_at);
  return {
    id: idOf(w.id),
    title: clipOrNone(textOrNone(w.title), TITLE_LIMIT),
    derivedTitle: present(derived) ? clip(String(derived), TITLE_LIMIT) : "Untitled note",
    preview: clip(textOrEmpty(w.preview), PREVIEW_LIMIT),
    taskCount: count(w.task_count),
    createdAt,
    updatedAt: present(w.updated_at) ? String(w.updated_at) : createdAt,
  };
}

export function mapNote(value: unknown): Note {
  const w = asObject(value);
  const createdAt = textOrEmpty(w.created_at);
  return {
    id: idOf(w.id),
    // The editor holds the note's texts whole and sends them back unchanged
    // unless the user changes them; only lists and labels are cut.
    title: textOrNone(w.title),
    body: textOrEmpty(w.body),
    bodyHash: textOrEmpty(w.body_hash),
    scannedHash: textOrNone(w.scanned_hash),
    taskCount: count(w.task_count),
    createdAt,
    updatedAt: present(w.updated_at) ? String(w.updated_at) : createdAt,
    revision: revisionOf(w.revision),
  };
}

export function mapNoteSuggestion(value: unknown): NoteSuggestion {
  const w = asObject(value);
  return {
    id: idOf(w.id),
    noteId: present(w.note_id) ? idOf(w.note_id) : 0,
    text: textOrEmpty(w.text),
    dueDate: parseIsoDate(w.due_date),
    status: w.status === "added" || w.status === "dismissed" ? w.status : "open",
    source: w.source === "manual" ? "manual" : "ai",
    taskId: present(w.task_id) ? idOf(w.task_id) : null,
  };
}

/** A note has changed since its last scan (always true for a note never scanned). */
export function changedSinceScan(note: Pick<Note, "bodyHash" | "scannedHash">): boolean {
  return note.scannedHash !== note.bodyHash;
}

/** The suggestion with its editable copy filled from its text and due date. */
export function editableSuggestion(suggestion: NoteSuggestion): NoteSuggestion {
  return { ...suggestion, draftText: suggestion.text, draftDate: suggestion.dueDate };
}

// ---- requests --------------------------------------------------------------

export interface NoteList {
  notes: NoteSummary[];
  nextCursor: string | null;
}

export interface NoteDetail {
  note: Note;
  suggestions: NoteSuggestion[];
  linkedTasks: Task[];
}

export interface ScanResult {
  unchanged: boolean;
  suggestions: NoteSuggestion[];
  scansRemaining: number | null;
}

/** The list's query: the trimmed search text and the cursor, each only when given. */
export function notesQuery(q?: string | null, cursor?: string | null): string {
  const params = new URLSearchParams();
  if (typeof q === "string" && q.trim() !== "") params.set("q", q.trim());
  if (typeof cursor === "string" && cursor !== "") params.set("cursor", cursor);
  const query = params.toString();
  return query === "" ? "" : `?${query}`;
}

// ---- saves under way -----------------------------------------------------------

const savesUnderWay = new Set<Promise<unknown>>();

/** Records a note's save until it settles; the list waits for it before it loads. */
export function trackNoteSave(save: Promise<unknown>): void {
  savesUnderWay.add(save);
  const done = () => savesUnderWay.delete(save);
  save.then(done, done);
}

/** A note as a save or load must bring it: an object with its id (a missing text reads as empty). */
const usableNote = (w: Record<string, unknown>) => isRecordId(w.id);
const usableSuggestion = (w: Record<string, unknown>) => isRecordId(w.id);

export async function listNotes(q?: string | null, cursor?: string | null): Promise<NoteList> {
  // A note saved on the way out of its editor is in the list that follows.
  while (savesUnderWay.size > 0) await Promise.allSettled([...savesUnderWay]);
  const reply = asObject(await apiRequest(`/notes${notesQuery(q, cursor)}`));
  return {
    notes: listOf(reply.notes, mapNoteSummary),
    nextCursor: textOrNone(reply.next_cursor),
  };
}

/** `timeoutMs`: how long the load may wait (a load inside a save shares that save's limit); by default it waits. */
export async function getNote(id: number, timeoutMs?: number): Promise<NoteDetail> {
  const reply = asObject(await apiRequest(`/notes/${id}`, { timeoutMs }));
  return {
    note: mapNote(recordOf(reply.note, usableNote)),
    suggestions: listOf(reply.suggestions, mapNoteSuggestion),
    linkedTasks: listOf(reply.linked_tasks, mapTask),
  };
}

function noteBody(title: string | null | undefined, body: string) {
  const trimmed = (title ?? "").trim();
  return { title: trimmed === "" ? null : trimmed, body };
}

export async function createNote(title: string | null | undefined, body: string, timeoutMs?: number): Promise<Note> {
  return mapNote(recordOf(await apiRequest("/notes", { method: "POST", body: noteBody(title, body), timeoutMs }), usableNote));
}

/**
 * The note a create that got no answer left behind, if it reached the service:
 * a note made since `since` (ms) whose body is exactly `body`; none otherwise.
 * `limit()` gives the time each of its loads may still wait (the save's).
 */
export async function findLandedNote(body: string, since: number, limit: () => number | undefined = () => undefined): Promise<Note | null> {
  const probe = (body.trim().split("\n")[0] ?? "").slice(0, 60).trim();
  const reply = asObject(await apiRequest(`/notes${notesQuery(probe)}`, { timeoutMs: limit() }));
  const candidates = listOf(reply.notes, mapNoteSummary).filter((note) => {
    const made = Date.parse(note.createdAt);
    // A service clock a little ahead or behind the device's still counts.
    return note.id > 0 && (Number.isNaN(made) || made >= since - 5 * 60_000);
  });
  for (const candidate of candidates.slice(0, 5)) {
    const detail = await getNote(candidate.id, limit());
    if (detail.note.body === body) return detail.note;
  }
  return null;
}

/**
 * Saves the note's title and body over `revision`, the version this device
 * last had of it (none: over whatever the service holds). When the service
 * holds another version, fails with `Overtaken` and that version.
 */
export async function updateNote(
  id: number,
  title: string | null | undefined,
  body: string,
  timeoutMs?: number,
  revision: number | null = null,
): Promise<Note> {
  const sent = revision === null ? noteBody(title, body) : { ...noteBody(title, body), revision };
  try {
    return mapNote(recordOf(await apiRequest(`/notes/${id}`, { method: "PUT", body: sent, timeoutMs }), usableNote));
  } catch (error) {
    throw overtakenBy(error, "note", (value) => mapNote(recordOf(value, usableNote)));
  }
}

export async function deleteNote(id: number): Promise<void> {
  await apiRequest(`/notes/${id}`, { method: "DELETE" });
}

export async function scanNote(id: number): Promise<ScanResult> {
  const reply = asObject(await apiRequest(`/notes/${id}/scan`, { method: "POST", body: {}, assistant: true }));
  const remaining = present(reply.scans_remaining) ? Number(reply.scans_remaining) : null;
  return {
    unchanged: reply.unchanged === true,
    suggestions: listOf(reply.suggestions, mapNoteSuggestion),
    scansRemaining: remaining !== null && Number.isFinite(remaining) ? remaining : null,
  };
}

export async function addSuggestion(
  noteId: number,
  suggestionId: number,
  text: string,
  dueDate: string | null,
): Promise<NoteSuggestion> {
  const reply = asObject(
    await apiRequest(`/notes/${noteId}/suggestions/${suggestionId}/add`, {
      method: "POST",
      body: { text, due_date: dueDate || null },
    }),
  );
  return mapNoteSuggestion(recordOf(reply.suggestion, usableSuggestion));
}

export async function undoSuggestion(noteId: number, suggestionId: number): Promise<NoteSuggestion | null> {
  const reply = asObject(
    await apiRequest(`/notes/${noteId}/suggestions/${suggestionId}/undo`, { method: "POST", body: {} }),
  );
  return present(reply.suggestion) ? mapNoteSuggestion(reply.suggestion) : null;
}

export async function dismissSuggestion(noteId: number, suggestionId: number): Promise<void> {
  await apiRequest(`/notes/${noteId}/suggestions/${suggestionId}/dismiss`, { method: "POST", body: {} });
}

export async function addNoteTask(noteId: number, text: string, dueDate: string | null): Promise<NoteSuggestion> {
  const reply = asObject(
    await apiRequest(`/notes/${noteId}/tasks`, { method: "POST", body: { text, due_date: dueDate || null } }),
  );
  return mapNoteSuggestion(recordOf(reply.suggestion, usableSuggestion));
}
