// A note as a document of the shared save machine: its title and body,
// the blank body that is never sent, the create that is looked up before it
// is sent again, and its draft (under its id, or one of its own while new).
import { WRITE_TIME_LIMIT_MS } from "../../api";
import { fingerprint } from "../../store";
import type { DocState, DocumentRules } from "../../saving";
import { createNote, findLandedNote, updateNote, type Note } from "./api";
import { BODY_LIMIT, isBlank } from "./noteEditorRules";

export interface NoteDoc {
  title: string;
  body: string;
}

export type NoteState = DocState<NoteDoc, Note>;

const same = (a: NoteDoc, b: NoteDoc) => a.title === b.title && a.body === b.body;
export const unsaved = (s: NoteState) => !same(s.doc, s.saved);

const bases = new WeakMap<NoteDoc, string>();

/**
 * What the service holds of a stored note, as a draft's base. Worked out once
 * for each saved text (the saved text is the same object from one key to the
 * next), not on every key.
 */
export function noteBase(saved: NoteDoc): string {
  let base = bases.get(saved);
  if (base === undefined) {
    base = fingerprint(JSON.stringify([saved.title.trim(), saved.body]));
    bases.set(saved, base);
  }
  return base;
}

const docOf = (note: Note | null): NoteDoc => (note ? { title: note.title ?? "", body: note.body } : { title: "", body: "" });

/** A new note's draft id: one of its own, so no two new notes share it. */
export const newDraftId = () => `new-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 8)}`;

export function noteRules(newId: string): DocumentRules<NoteDoc, Note> {
  return {
    same,
    plan: (s) => {
      if (s.phase !== "ready" || !unsaved(s)) return "done";
      // A blank body is never sent: a new note simply is not stored yet; a stored one stays as it was.
      if (isBlank(s.doc.body)) return s.record === null ? "done" : "refuse";
      // Longer than a note can hold: the service would refuse it; the editor says so until it is short enough.
      if (s.doc.body.length > BODY_LIMIT) return "refuse";
      return "send";
    },
    leaveSendsWhenArmed: true,
    keeps: (s) => unsaved(s) && !isBlank(s.doc.body),
    draftOf: (s) => ({
      text: s.doc.body,
      title: s.doc.title,
      base: s.record ? noteBase(s.saved) : "none",
      ...(s.unanswered && !s.record
        ? { unanswered: { text: s.unanswered.doc.body, title: s.unanswered.doc.title, at: s.unanswered.at } }
        : {}),
    }),
    docOfDraft: (draft) => ({ title: draft.title ?? "", body: draft.text }),
    docOfRecord: docOf,
    base: (saved) => noteBase(saved),
    draftId: (note) => (note ? String(note.id) : newId),
    deleteDropsDraft: false,
    version: (note) => note.revision,
  };
}

/** A create that was sent and whose answer is not known: what it sent, and when. */
export type Unanswered = { doc: NoteDoc; at: number };

/** How long each request of a save may still wait: the save's limit is shared by its look-up and its write. */
export function deadlineOf(start: number): () => number {
  const end = start + WRITE_TIME_LIMIT_MS;
  return () => Math.max(1, end - Date.now());
}

/**
 * Sends a note: an update of the stored note, else a create; a create that
 * may have landed is looked up first, so it is never made twice. The look-up
 * is part of the save and shares its time limit.
 */
export async function sendNote(
  copy: NoteDoc,
  note: Note | null,
  unanswered: Unanswered | null,
  looked: (note: Note | null) => void,
  limit: () => number = deadlineOf(Date.now()),
): Promise<Note> {
  let existing = note;
  if (!existing && unanswered) {
    const landed = await findLandedNote(unanswered.doc.body, unanswered.at, limit);
    looked(landed);
    if (landed) {
      if (same(copy, docOf(landed))) return landed;
      existing = landed;
    }
  }
  return existing ? updateNote(existing.id, copy.title, copy.body, limit(), existing.revision) : createNote(copy.title, copy.body, limit());
}
